// WXMODEM for Linux: WXmodem by the driver's own engine. Its grammar is in wxmodem.cpp.
#include "commands/driver_main.h"
#include "commands/wxmodem_grammar.h"

int main(int argc, char** argv) {
    return drivers::runDriver("WXMODEM", drivers::parseWxmodemArguments, drivers::WxmodemUsage, argc, argv);
}
