// MLINK's grammar: the command lines xferhub builds for PROTOCOL=MLI, served by the drivers'
// own MEGAlink engines (protocols/megalink.h). Its main is mlink_main.cpp.
#pragma once

#include <string>
#include <vector>

#include "commands/driver_words.h"

namespace drivers {

/// "PORT <port> SPEED <speed> SM FILE..." sends a batch, "PORT <port> SPEED <speed> RM"
/// receives one under the sender's names; an empty port or speed is left out, as xferhub's
/// empty values vanish when the line is split into words.
ParseResult parseMlinkArguments(const std::vector<std::string>& words);
/// The start of `MLINK --help`: the grammar, beside the parser.
extern const char* const MlinkUsage;

}  // namespace drivers
