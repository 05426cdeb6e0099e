// CLINK's grammar: the command lines xferhub builds for PROTOCOL=SEA, served by the drivers'
// own SEAlink engines (protocols/sealink.h). Its main is clink_main.cpp.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

/// "/P<port> /B<speed> T FILE..." sends, "/P<port> /B<speed> R" receives under the sender's
/// names; an empty /P or /B stands for no value, as xferhub leaves them.
ParseResult parseClinkArguments(const std::vector<std::string>& words);
/// The start of `CLINK --help`: the grammar, beside the parser.
extern const char* const ClinkUsage;

}  // namespace drivers
