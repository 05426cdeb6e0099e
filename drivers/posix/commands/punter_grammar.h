// PUNTER's grammar (punter.cpp): "S P<port> B<speed> FILE" sends one file with Punter C1 and
// "R P<port> B<speed> FILE" receives one into FILE. Its main is punter_main.cpp.
#pragma once

#include <string>
#include <vector>

#include "commands/driver_words.h"

namespace drivers {

/// The words after PUNTER; the plan runs the driver's own Punter C1 engine.
ParseResult parsePunterArguments(const std::vector<std::string>& words);
/// The start of `PUNTER --help`: the grammar, beside the parser.
extern const char* const PunterUsage;

}  // namespace drivers
