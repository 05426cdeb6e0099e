// WXMODEM's grammar, as xferhub builds its command lines for PROTOCOL=WXM:
//   WXMODEM -s -b B -l COMP -p y -f FILE      sends FILE
//   WXMODEM -b B -l COMP -p W -r -c -f FILE   receives into FILE
// The driver runs its own WXmodem engine (protocols/wxmodem.h). Its main is wxmodem_main.cpp.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

ParseResult parseWxmodemArguments(const std::vector<std::string>& words);
/// The start of `WXMODEM --help`: the grammar and what each switch means.
extern const char* const WxmodemUsage;

}  // namespace drivers
