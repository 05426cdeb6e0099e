// JMODEM's grammar, "S<port> FILE" or "R<port> FILE", served by the drivers' own engine
// (protocols/jmodem.h). Its main is jmodem_main.cpp.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

ParseResult parseJmodemArguments(const std::vector<std::string>& words);
/// The start of `JMODEM --help`.
extern const char* const JmodemUsage;

/// The engine maker both JMODEM and SUPERK plans carry.
EngineMaker jmodemEngine(bool sending, bool batch, const TransferPlan& plan, std::string receiveName);

}  // namespace drivers
