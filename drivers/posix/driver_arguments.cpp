#include "driver_arguments.h"

#include <algorithm>
#include <array>

namespace drivers {
namespace {

constexpr std::array<unsigned, 30> supportedSpeeds{
    50,     75,     110,    134,    150,    200,    300,     600,     1200,    1800,
    2400,   4800,   9600,   19200,  38400,  57600,  115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

ParseResult failure(std::string message) { return ParseResult{std::nullopt, std::move(message)}; }

bool isSwitch(const std::string& word) { return !word.empty() && word[0] == '-'; }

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

// Port and speed as the two drivers receive them; fills the plan or says what is wrong.
std::string takePortAndSpeed(const std::string& portText, const std::string& speedText, TransferPlan& plan) {
    if (portText.empty()) return "no port given";
    const std::optional<unsigned> port = decimal(portText);
    if (!port || *port == 0) return "port " + portText + " is not a number from 1 up";
    plan.port = *port;
    if (!speedText.empty()) {
        const std::optional<unsigned> speed = decimal(speedText);
        if (!speed) return "speed " + speedText + " is not a number";
        if (!isSupportedSpeed(*speed)) return "speed " + speedText + " is not supported";
        plan.speed = *speed;
    }
    return {};
}

// The files part: every word must be a name; a name that looks like a switch is refused
// rather than guessed at, so that no word can turn into an option of the transfer program.
std::string takeFiles(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to,
                      std::vector<std::string>& files) {
    for (auto word = from; word != to; ++word) {
        if (isSwitch(*word)) return "unknown switch " + *word;
        files.push_back(*word);
    }
    return {};
}

struct DszCommand {
    const char* name;
    const char* switchWord;  // nullptr: the command without a switch
    bool sending;
    const char* protocol;    // lrzsz's option
    std::vector<std::string> extra;
};

const std::vector<DszCommand>& dszCommands() {
    // lrzsz has no YMODEM-G: "rb -g" receives plain YMODEM, asking for blocks with C instead
    // of G, so the sender waits for an ACK after each block instead of streaming.
    static const std::vector<DszCommand> commands{
        {"sz", nullptr, true, "--zmodem", {}},
        {"sb", "-y", true, "--ymodem", {}},
        {"sb", "-k", true, "--ymodem", {"--1k"}},
        {"sx", nullptr, true, "--xmodem", {}},
        {"sx", "-k", true, "--xmodem", {"--1k"}},
        {"rz", nullptr, false, "--zmodem", {}},
        {"rb", "-y", false, "--ymodem", {}},
        {"rb", "-g", false, "--ymodem", {}},
        {"rx", nullptr, false, "--xmodem", {}},
        {"rc", nullptr, false, "--xmodem", {"--with-crc"}},
    };
    return commands;
}

bool isDszCommandName(const std::string& word) {
    const auto& commands = dszCommands();
    return std::any_of(commands.begin(), commands.end(), [&](const DszCommand& c) { return word == c.name; });
}

}  // namespace

bool isSupportedSpeed(unsigned bitsPerSecond) {
    return std::find(supportedSpeeds.begin(), supportedSpeeds.end(), bitsPerSecond) != supportedSpeeds.end();
}

ParseResult parseDszArguments(const std::vector<std::string>& words) {
    // xferhub's values are upper-cased and quoted as one word each, so the lower-case
    // keywords and command names cannot be mistaken for an empty port's or speed's place.
    auto word = words.begin();
    const auto end = words.end();
    if (word == end || *word != "port") return failure("expected: port P speed B COMMAND FILES");
    ++word;
    std::string portText;
    if (word != end && *word != "speed") portText = *word++;
    if (word == end || *word != "speed") return failure("expected speed after the port");
    ++word;
    std::string speedText;
    if (word != end && !isDszCommandName(*word)) speedText = *word++;
    if (word == end) return failure("no command given (sz, sb, sx, rz, rb, rx or rc)");
    if (!isDszCommandName(*word)) return failure("unknown command " + *word);
    const std::string name = *word++;
    std::string switchWord;
    if (word != end && isSwitch(*word)) switchWord = *word++;

    const DszCommand* command = nullptr;
    for (const DszCommand& candidate : dszCommands()) {
        if (name != candidate.name) continue;
        if (switchWord == (candidate.switchWord ? candidate.switchWord : "")) command = &candidate;
    }
    if (command == nullptr) return failure("unknown switch " + switchWord + " for " + name);

    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(portText, speedText, plan); !problem.empty()) return failure(problem);
    std::vector<std::string> files;
    if (std::string problem = takeFiles(word, end, files); !problem.empty()) return failure(problem);

    const bool xmodem = std::string(command->protocol) == "--xmodem";
    if (command->sending) {
        if (files.empty()) return failure("no file to send");
        if (xmodem && files.size() > 1) return failure("XMODEM sends one file at a time");
    } else if (xmodem && files.size() != 1) {
        return failure("XMODEM receives into one named file");
    }

    plan.program = command->sending ? "sz" : "rz";
    plan.arguments.push_back(command->protocol);
    plan.arguments.insert(plan.arguments.end(), command->extra.begin(), command->extra.end());
    if (command->sending) {
        plan.filesToSend = files;
    } else if (!xmodem) {
        // Batch protocols take the names from the sender; rz keeps their case as sent.
        // lrzsz's restricted mode (its default) refuses absolute and ../ names.
        plan.arguments.push_back("--keep-uppercase");
        files.clear();
    }
    if (!files.empty()) {
        plan.arguments.push_back("--");
        plan.arguments.insert(plan.arguments.end(), files.begin(), files.end());
    }
    return ParseResult{std::move(plan), {}};
}

ParseResult parseKermitArguments(const std::vector<std::string>& words) {
    auto word = words.begin();
    const auto end = words.end();
    if (word == end || *word != "-l") return failure("expected: -l COMP -b B -s|-r FILES");
    ++word;
    if (word == end || word->rfind("COM", 0) != 0) return failure("expected a line COMP after -l");
    const std::string portText = word->substr(3);
    ++word;
    if (word == end || *word != "-b") return failure("expected -b after the line");
    ++word;
    std::string speedText;
    if (word != end && *word != "-s" && *word != "-r") speedText = *word++;
    if (word == end) return failure("expected -s or -r");
    if (*word != "-s" && *word != "-r") return failure("unknown switch " + *word);
    const bool sending = *word++ == "-s";

    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(portText, speedText, plan); !problem.empty()) return failure(problem);
    std::vector<std::string> files;
    if (std::string problem = takeFiles(word, end, files); !problem.empty()) return failure(problem);
    if (sending && files.empty()) return failure("no file to send");

    plan.program = "kermit";
    plan.lineHandOver = LineHandOver::NamedTerminal;
    // kermit ignores SIGTERM: waiting for it to end on its own is time lost.
    plan.stopGrace = std::chrono::milliseconds(200);
    // No init file, no herald, batch, quiet, binary, names kept as they are.
    plan.arguments = {"-Y", "-H", "-B", "-q", "-i"};
    if (sending) {
        // Only the names' last parts travel, in their own case.
        plan.arguments.insert(plan.arguments.end(), {"-P", "-s"});
        plan.arguments.insert(plan.arguments.end(), files.begin(), files.end());
        plan.filesToSend = files;
    } else {
        // The names come from the sender; any path in them is dropped, so nothing lands
        // outside the current folder. The settings must come before the receive.
        plan.arguments.insert(plan.arguments.end(),
                              {"-C", "set file names literal, set receive pathnames off, receive, exit"});
    }
    return ParseResult{std::move(plan), {}};
}

}  // namespace drivers
