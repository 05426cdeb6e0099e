// DSZ's grammar and usage (dsz.cpp); its main is dsz_main.cpp.
#pragma once

#include "commands/driver_words.h"

namespace drivers {

/// "port P speed B sz|sb -y|sb -k|sx|sx -k|rz|rb -y|rb -g|rx|rc FILES"; an empty P or B leaves no
/// word behind.
ParseResult parseDszArguments(const std::vector<std::string>& words);
/// The start of `DSZ --help`: the grammar and the commands, beside the parser.
extern const char* const DszUsage;

}  // namespace drivers
