// MLINK for Linux: MEGAlink with the drivers' own engines. Its grammar is in mlink.cpp.
#include "commands/driver_main.h"
#include "commands/mlink_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("MLINK", drivers::parseMlinkArguments, drivers::MlinkUsage, argc, argv);
}
