// SUPERK's grammar for Jmodem Batch, "p<port> s<speed> sjb|rjb f [FILE...]", served by the
// drivers' own JMODEM engine in its batch form. Its main is superk_main.cpp.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

ParseResult parseSuperkArguments(const std::vector<std::string>& words);
/// The start of `SUPERK --help`.
extern const char* const SuperkUsage;

}  // namespace drivers
