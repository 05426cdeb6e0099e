// PUNTER for Linux: Punter C1 spoken by the driver itself. Its grammar is in punter.cpp.
#include "commands/driver_main.h"
#include "commands/punter_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("PUNTER", drivers::parsePunterArguments, drivers::PunterUsage, argc, argv);
}
