// PCKERMIT for Linux: Kermit through C-Kermit. Its grammar is in pckermit.cpp.
#include "commands/driver_main.h"
#include "commands/pckermit_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("PCKERMIT", drivers::parseKermitArguments, drivers::KermitUsage, argc, argv);
}
