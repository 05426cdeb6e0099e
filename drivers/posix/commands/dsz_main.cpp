// DSZ for Linux: ZMODEM, YMODEM and XMODEM through lrzsz. Its grammar is in dsz.cpp.
#include "commands/driver_main.h"
#include "commands/dsz_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("DSZ", drivers::parseDszArguments, drivers::DszUsage, argc, argv);
}
