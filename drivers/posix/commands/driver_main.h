// What DSZ and PCKERMIT share: from the command line to the transfer's exit status.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

using ArgumentParser = ParseResult (*)(const std::vector<std::string>& words);

/// Parses the words after the program's name, runs the transfer and returns the exit status:
/// 2 after a one-line message for a command line it does not understand, otherwise that of
/// runTransfer. "--help" alone prints `usage` and what every driver shares, and returns 0.
int runDriver(const char* driverName, ArgumentParser parse, const char* usage, int argc, char** argv);

}  // namespace drivers
