// WXMODEM's grammar (wxmodem.h): its switches in any order, each at most once, -f last.
#include "commands/wxmodem_grammar.h"

#include <set>

#include "commands/file_lists.h"
#include "protocols/wxmodem.h"

namespace drivers {
namespace {

struct Words {
    bool sending = false;
    bool receiving = false;
    std::string portText;
    std::string speedText;
    std::vector<std::string> files;
};

// One switch and the words it takes; returns what is wrong, if anything.
std::string takeSwitch(
    std::vector<std::string>::const_iterator& word, std::vector<std::string>::const_iterator end, Words& words) {
    const std::string name = *word++;
    const bool hasValue = word != end && !isSwitch(*word);
    if (name == "-s") {
        words.sending = true;
    } else if (name == "-r") {
        words.receiving = true;
    } else if (name == "-c") {
        // CRC: WXmodem always checks its blocks with CRC XMODEM's CRC.
    } else if (name == "-b") {
        if (hasValue) words.speedText = *word++;  // without a value the line keeps its speed
    } else if (name == "-l") {
        if (!hasValue || word->rfind("COM", 0) != 0) return "expected a line COMP after -l";
        words.portText = word++->substr(3);
    } else if (name == "-p") {
        // The protocol letter: W, the receiver's request for WXmodem, or y (yes, windowed), as
        // the send line gives it. A sender follows what its receiver asks for either way.
        if (!hasValue) return "expected a protocol letter after -p";
        const std::string letter = *word++;
        if (letter != "W" && letter != "w" && letter != "y" && letter != "Y") {
            return "protocol " + letter + " is not WXmodem (-p W or -p y)";
        }
    } else if (name == "-f") {
        if (std::string problem = takeFiles(word, end, words.files); !problem.empty()) return problem;
        word = end;
    } else {
        return "unknown switch " + name;
    }
    return {};
}

}  // namespace

ParseResult parseWxmodemArguments(const std::vector<std::string>& words) {
    Words taken;
    std::set<std::string> seen;
    for (auto word = words.begin(); word != words.end();) {
        if (!isSwitch(*word)) return failure("unexpected word " + *word + " (the file comes after -f)");
        if (!seen.insert(*word).second) return failure("switch " + *word + " given twice");
        if (std::string problem = takeSwitch(word, words.end(), taken); !problem.empty()) return failure(problem);
    }
    if (taken.sending == taken.receiving) return failure("expected one of -s (send) and -r (receive)");
    if (!seen.count("-l")) return failure("no line given (-l COMP)");
    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(taken.portText, taken.speedText, plan); !problem.empty()) {
        return failure(problem);
    }
    if (taken.files.empty())
        return failure(taken.sending ? "no file to send (-f FILE)" : "no file to receive into (-f FILE)");
    const std::string one = taken.sending ? "WXmodem sends one file at a time" : "WXmodem receives into one named file";
    if (std::string problem = refuseFileLists(taken.files, one); !problem.empty()) return failure(problem);
    if (taken.files.size() > 1) return failure(one);
    plan.sending = taken.sending;
    plan.protocol = LoggedProtocol::Xmodem;
    plan.blockSize = protocols::wxmodem::BlockSize;
    if (taken.sending) {
        plan.filesToSend = taken.files;
        plan.engine = [](protocols::FileSource* source, protocols::FileSink*) {
            return protocols::makeWxmodemSender(*source);
        };
    } else {
        std::string base;
        if (!takeReceivedName(taken.files.front(), plan, base).empty())
            return failure("WXmodem receives into a file, not " + taken.files.front());
        plan.engine = [base](protocols::FileSource*, protocols::FileSink* sink) {
            return protocols::makeWxmodemReceiver(*sink, base);
        };
    }
    return ParseResult{std::move(plan), {}};
}

const char* const WxmodemUsage =
    "Usage: WXMODEM -s -b B -l COMP -p y -f FILE\n"
    "       WXMODEM -b B -l COMP -p W -r -c -f FILE\n"
    "       WXMODEM --help\n"
    "WXmodem (windowed XMODEM: 128-byte blocks with CRC, four on the line before an answer) on\n"
    "the line of port P, as xferhub runs it for PROTOCOL=WXM. The switches come in any order,\n"
    "each once, -f last:\n"
    "  -s        send FILE\n"
    "  -r        receive into FILE (no name travels; the last block is padded with ^Z)\n"
    "  -b B      at B bits per second; -b alone: the line keeps its speed\n"
    "  -l COMP   the line of port P (COM1 is port 1)\n"
    "  -p W|y    the protocol letter: W (WXmodem's start) or y; WXmodem either way\n"
    "  -c        CRC, which WXmodem always uses\n"
    "  -f FILE   the one file\n";

}  // namespace drivers
