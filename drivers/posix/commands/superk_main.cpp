// SUPERK for Linux: Jmodem Batch through the drivers' own JMODEM engine. Its grammar is in
// superk.cpp.
#include "commands/driver_main.h"
#include "commands/superk_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("SUPERK", drivers::parseSuperkArguments, drivers::SuperkUsage, argc, argv);
}
