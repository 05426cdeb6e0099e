// OZBEXT for Linux: CompuServe B Plus downloads, received by the driver's own engine. Its
// grammar is in ozbext.cpp.
#include "commands/driver_main.h"
#include "commands/ozbext_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("OZBEXT", drivers::parseOzbextArguments, drivers::OzbextUsage, argc, argv);
}
