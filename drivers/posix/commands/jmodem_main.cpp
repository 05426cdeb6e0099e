// JMODEM for Linux: the drivers' own JMODEM engine. Its grammar is in jmodem.cpp.
#include "commands/driver_main.h"
#include "commands/jmodem_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("JMODEM", drivers::parseJmodemArguments, drivers::JmodemUsage, argc, argv);
}
