// PCKERMIT's grammar and usage (pckermit.cpp); its main is pckermit_main.cpp.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

/// "-l COMP -b B -s FILES" or "-l COMP -b B -r FILES".
ParseResult parseKermitArguments(const std::vector<std::string>& words);
/// The start of `PCKERMIT --help`: the grammar, beside the parser.
extern const char* const KermitUsage;

}  // namespace drivers
