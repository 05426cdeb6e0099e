// DSZ's grammar: "port P speed B COMMAND [SWITCH] FILES", and which lrzsz program and
// options, or which of the driver's own engines, serve each command. Its main is dsz_main.cpp.
#include "commands/dsz_grammar.h"

#include <algorithm>

#include "commands/file_lists.h"
#include "protocols/ymodem.h"

namespace drivers {
namespace {

struct DszCommand {
    const char* name;
    const char* switchWord;  // nullptr: the command without a switch
    bool sending;
    const char* protocol;  // lrzsz's option (empty for an engine)
    std::vector<std::string> extra;
    LoggedProtocol logged;
    unsigned blockSize;                             // as DSZLOG gives it
    EngineMaker (*engine)(unsigned bitsPerSecond);  // set: the driver's own engine, no program
    bool windowed = false;                          // sz's window, chosen once the line is known
};

// lrzsz has no YMODEM-G, so the driver streams it itself; its YMODEM-1K sender serves
// receivers that ask for G as well as those that wait for an ACK per block.
EngineMaker ymodemSender(unsigned bitsPerSecond) {
    return [bitsPerSecond](protocols::FileSource* source, protocols::FileSink*) -> std::unique_ptr<protocols::Engine> {
        return protocols::makeYmodemSender(*source, bitsPerSecond);
    };
}

EngineMaker ymodemStreamingReceiver(unsigned bitsPerSecond) {
    return [bitsPerSecond](protocols::FileSource*, protocols::FileSink* sink) -> std::unique_ptr<protocols::Engine> {
        return protocols::makeYmodemReceiver(*sink, protocols::YmodemMode::Streaming, bitsPerSecond);
    };
}

const std::vector<DszCommand>& dszCommands() {
    // A ZMODEM receiver is silent while a file streams to it, and sz's end of the line is a
    // socket whose buffer holds far more than a slow line moves in a minute: without a window,
    // sz would wait at a file's end for longer than its 60 s and the line timeout, which counts
    // only the far end's bytes, would cut a long file off. The window fits the line's speed
    // and the line timeout (zmodem_window.h), so that sz hears answers well within both.
    static const std::vector<DszCommand> commands{
        {"sz", nullptr, true, "--zmodem", {}, LoggedProtocol::Zmodem, 1024, nullptr, true},
        {"sb", "-y", true, "--ymodem", {}, LoggedProtocol::Ymodem, 1024, nullptr},
        {"sb", "-k", true, "", {}, LoggedProtocol::Ymodem, 1024, ymodemSender},
        {"sx", nullptr, true, "--xmodem", {}, LoggedProtocol::Xmodem, 128, nullptr},
        {"sx", "-k", true, "--xmodem", {"--1k"}, LoggedProtocol::Xmodem, 1024, nullptr},
        {"rz", nullptr, false, "--zmodem", {}, LoggedProtocol::Zmodem, 1024, nullptr},
        {"rb", "-y", false, "--ymodem", {}, LoggedProtocol::Ymodem, 1024, nullptr},
        {"rb", "-g", false, "", {}, LoggedProtocol::Ymodem, 1024, ymodemStreamingReceiver},
        {"rx", nullptr, false, "--xmodem", {}, LoggedProtocol::Xmodem, 128, nullptr},
        {"rc", nullptr, false, "--xmodem", {"--with-crc"}, LoggedProtocol::Xmodem, 128, nullptr},
    };
    return commands;
}

bool isDszCommandName(const std::string& word) {
    const auto& commands = dszCommands();
    return std::any_of(commands.begin(), commands.end(), [&](const DszCommand& c) { return word == c.name; });
}

// The command of `name` and `switchWord`, if DSZ has one.
const DszCommand* findCommand(const std::string& name, const std::string& switchWord) {
    for (const DszCommand& candidate : dszCommands())
        if (name == candidate.name && switchWord == (candidate.switchWord ? candidate.switchWord : ""))
            return &candidate;
    return nullptr;
}

// lrzsz's arguments for `command` with the files of the command line; returns what is wrong,
// or "".
std::string planLrzsz(const DszCommand& command, std::vector<std::string> files, TransferPlan& plan) {
    const bool xmodem = std::string(command.protocol) == "--xmodem";
    plan.zmodemWindow = command.windowed;
    plan.program = command.sending ? "sz" : "rz";
    plan.arguments.push_back(command.protocol);
    plan.arguments.insert(plan.arguments.end(), command.extra.begin(), command.extra.end());
    // Each file's beginning and closing figures, which the driver reads the results from. A
    // ZMODEM send names its files and skips without them: the file after it began only once the
    // receiver took the file whole or skipped it, and ZMODEM's skips are named.
    plan.fileFigures = !(command.sending && command.logged == LoggedProtocol::Zmodem);
    plan.arguments.push_back(plan.fileFigures ? "-vv" : "-v");
    if (command.sending) {
        plan.filesToSend = files;
    } else {
        // rz runs in an empty working folder; a name that comes twice in one batch is stored
        // as NAME.0 there rather than left to rz's handling of an existing file, which aborts.
        plan.arguments.push_back("--rename");
    }
    if (!command.sending && xmodem) {
        // The file is written in the working folder under its last part, and stored beside
        // the name given.
        std::string base;
        if (!takeReceivedName(files.front(), plan, base).empty())
            return "XMODEM receives into a file, not " + files.front();
        files = {base};
    } else if (!command.sending) {
        // Batch protocols take the names from the sender; rz keeps their case as sent.
        // lrzsz's restricted mode (its default) refuses absolute and ../ names.
        plan.arguments.push_back("--keep-uppercase");
        files.clear();
    }
    if (!files.empty()) {
        plan.arguments.push_back("--");
        plan.arguments.insert(plan.arguments.end(), files.begin(), files.end());
    }
    return {};
}

}  // namespace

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
    const DszCommand* command = findCommand(name, switchWord);
    if (command == nullptr) return failure("unknown switch " + switchWord + " for " + name);

    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(portText, speedText, plan); !problem.empty()) return failure(problem);
    std::vector<std::string> files;
    if (std::string problem = takeFiles(word, end, files); !problem.empty()) return failure(problem);
    const bool xmodem = std::string(command->protocol) == "--xmodem";
    if (command->sending && files.empty()) return failure("no file to send");
    if (xmodem) {
        const std::string one =
            command->sending ? "XMODEM sends one file at a time" : "XMODEM receives into one named file";
        if (std::string problem = refuseFileLists(files, one); !problem.empty()) return failure(problem);
    }
    if (command->sending && xmodem && files.size() > 1) return failure("XMODEM sends one file at a time");
    if (!command->sending && xmodem && files.size() != 1) return failure("XMODEM receives into one named file");

    plan.sending = command->sending;
    plan.protocol = command->logged;
    plan.blockSize = command->blockSize;
    if (command->engine) {
        // A batch: the names to receive under come from the sender.
        plan.engine = command->engine(plan.speed.value_or(0));
        if (command->sending) plan.filesToSend = files;
    } else if (std::string problem = planLrzsz(*command, files, plan); !problem.empty()) {
        return failure(problem);
    }
    return ParseResult{std::move(plan), {}};
}

const char* const DszUsage =
    "Usage: DSZ port P speed B COMMAND [FILE...]\n"
    "       DSZ --help\n"
    "ZMODEM, YMODEM and XMODEM through lrzsz (YMODEM-G and YMODEM-1K through the driver's\n"
    "own engine) on the line of port P at B bits per second, as xferhub runs it for\n"
    "PROTOCOL=ZMO, YMO, YMG, XMO, XMC and XM1. P is a number from 1 up;\n"
    "without B (\"port 1 speed rz\") the line keeps its speed.\n"
    "Commands:\n"
    "  sz FILE...     send with ZMODEM\n"
    "  sb -y FILE...  send with YMODEM\n"
    "  sb -k FILE...  send with YMODEM, 1K blocks; streams when the receiver asks for YMODEM-G\n"
    "  sx FILE        send one file with XMODEM\n"
    "  sx -k FILE     send one file with XMODEM-1K\n"
    "  rz             receive with ZMODEM\n"
    "  rb -y          receive with YMODEM\n"
    "  rb -g          receive with YMODEM-G (streaming: no ACK per block, any error cancels)\n"
    "  rx FILE        receive into FILE with XMODEM (checksum)\n"
    "  rc FILE        receive into FILE with XMODEM-CRC\n"
    "ZMODEM and YMODEM receive under the sender's names, in the current folder.\n"
    "A FILE of @LIST stands for the files that LIST names, one a line (LF or CR LF, blanks\n"
    "kept, empty lines skipped), up to 10000; name a file that begins with @ as ./@NAME.\n";

}  // namespace drivers
