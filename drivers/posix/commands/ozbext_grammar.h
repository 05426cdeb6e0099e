// OZBEXT's grammar: "P [B] PARITY DATABITS STOPBITS", a CompuServe B Plus download that the
// host starts, served by the driver's own engine (protocols/bplus.h). Its main is
// ozbext_main.cpp.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

/// OZBEXT: "1 2400 N 8 1"; an empty P or B leaves no word behind ("1 N 8 1" keeps the line's
/// speed).
ParseResult parseOzbextArguments(const std::vector<std::string>& words);
/// The start of `OZBEXT --help`: the grammar, beside the parser.
extern const char* const OzbextUsage;

}  // namespace drivers
