// What every driver's grammar shares: the result of reading a command line, the port and
// speed words and the list of file names. Each driver's grammar and usage is in its own file
// beside its main (dsz.cpp, pckermit.cpp ...). Pure: no effects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/transfer_plan.h"

namespace drivers {

struct ParseResult {
    std::optional<TransferPlan> plan;
    std::string error;  // one line, without the program's name; set when there is no plan
};

/// A result without a plan, saying what is wrong.
ParseResult failure(std::string message);

/// A word that begins with '-'.
bool isSwitch(const std::string& word);

/// Port and speed as every driver receives them; fills the plan, or returns what is wrong.
std::string takePortAndSpeed(const std::string& portText, const std::string& speedText, TransferPlan& plan);

/// The files part: every word must be a name; a name that looks like a switch is refused
/// rather than guessed at, so that no word can turn into an option of the transfer program.
std::string takeFiles(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to,
    std::vector<std::string>& files);

/// For a protocol that carries no name and receives into the one file the command line names:
/// the file is written in the working folder under its last part (`base`, also the plan's
/// receiveName) and stored beside the name given (the plan's receiveFolder). Returns what is
/// wrong, or "".
std::string takeReceivedName(const std::string& name, TransferPlan& plan, std::string& base);

}  // namespace drivers
