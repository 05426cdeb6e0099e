// DSZ for Linux: ZMODEM, YMODEM and XMODEM through lrzsz.
#include "driver_main.h"

int main(int argc, char** argv) { return drivers::runDriver("DSZ", drivers::parseDszArguments, argc, argv); }
