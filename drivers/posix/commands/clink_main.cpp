// CLINK for Linux: SEAlink with the drivers' own engines. Its grammar is in clink.cpp.
#include "commands/clink_grammar.h"
#include "commands/driver_main.h"

int main(int argc, char** argv) {
    return drivers::runDriver("CLINK", drivers::parseClinkArguments, drivers::ClinkUsage, argc, argv);
}
