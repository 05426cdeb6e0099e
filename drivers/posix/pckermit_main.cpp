// PCKERMIT for Linux: Kermit through C-Kermit. Its grammar is in pckermit.cpp.
#include "driver_main.h"

int main(int argc, char** argv) { return drivers::runDriver("PCKERMIT", drivers::parseKermitArguments, argc, argv); }
