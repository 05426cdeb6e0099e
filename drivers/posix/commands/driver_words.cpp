// The parts of the drivers' grammars that they share: the port and speed words and the list of
// file names.
#include "commands/driver_words.h"

#include "base/io.h"
#include "line/line_speeds.h"

namespace drivers {
namespace {

// A decimal number of at most seven digits, or nothing.
std::optional<unsigned> decimal(const std::string& text) {
    if (text.empty() || text.size() > 7) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

}  // namespace

ParseResult failure(std::string message) { return ParseResult{std::nullopt, std::move(message)}; }

bool isSwitch(const std::string& word) { return !word.empty() && word[0] == '-'; }

std::string takePortAndSpeed(const std::string& portText, const std::string& speedText, TransferPlan& plan) {
    if (portText.empty()) return "no port given";
    const std::optional<unsigned> port = decimal(portText);
    if (!port || *port == 0) return "port " + portText + " is not a number from 1 up";
    plan.port = *port;
    if (!speedText.empty()) {
        if (!speedText.empty() && speedText.size() > 7 &&
            speedText.find_first_not_of("0123456789") == std::string::npos)
            return "speed " + speedText + " is out of range (at most " + std::to_string(highestSpeed()) + ")";
        const std::optional<unsigned> speed = decimal(speedText);
        if (!speed) return "speed " + speedText + " is not a number";
        if (*speed > highestSpeed())
            return "speed " + speedText + " is out of range (at most " + std::to_string(highestSpeed()) + ")";
        if (!isSupportedSpeed(*speed)) return "speed " + speedText + " is not supported";
        plan.speed = *speed;
    }
    return {};
}

std::string takeFiles(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to,
    std::vector<std::string>& files) {
    for (auto word = from; word != to; ++word) {
        if (isSwitch(*word)) return "unknown switch " + *word;
        files.push_back(*word);
    }
    return {};
}

std::string takeReceivedName(const std::string& name, TransferPlan& plan, std::string& base) {
    const std::size_t slash = name.rfind('/');
    base = lastPathPart(name);
    if (base.empty() || base == "." || base == "..") return "not a file's name: " + name;
    plan.receiveFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    plan.receiveName = base;
    return {};
}

}  // namespace drivers
