// CLINK's grammar (clink.h): switches, then T and the files to send, or R.
#include "commands/clink_grammar.h"

#include <optional>

#include "protocols/sealink.h"

namespace drivers {
namespace {

// Takes "/P..." or "/B..." into its text; anything else that begins with '/' is refused.
std::string takeSwitch(const std::string& word, std::optional<std::string>& port, std::optional<std::string>& speed) {
    const std::string name = word.substr(0, 2);
    std::optional<std::string>* into = name == "/P" ? &port : name == "/B" ? &speed : nullptr;
    if (into == nullptr) return "unknown switch " + word;
    if (*into) return "switch " + name + " given twice";
    *into = word.substr(2);
    return {};
}

}  // namespace

ParseResult parseClinkArguments(const std::vector<std::string>& words) {
    auto word = words.begin();
    const auto end = words.end();
    std::optional<std::string> port, speed;
    for (; word != end && !word->empty() && (*word)[0] == '/'; ++word) {
        if (std::string problem = takeSwitch(*word, port, speed); !problem.empty()) return failure(problem);
    }
    if (word == end) return failure("no command given (T to send, R to receive)");
    if (*word != "T" && *word != "R") return failure("unknown command " + *word);
    const bool sending = *word++ == "T";

    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(port.value_or(""), speed.value_or(""), plan); !problem.empty()) {
        return failure(problem);
    }
    std::vector<std::string> files;
    if (std::string problem = takeFiles(word, end, files); !problem.empty()) return failure(problem);
    if (sending && files.empty()) return failure("no file to send");
    if (!sending && !files.empty()) return failure("R takes no file names: they come from the sender");

    plan.sending = sending;
    plan.protocol = LoggedProtocol::Xmodem;
    plan.blockSize = 128;
    plan.filesToSend = files;
    protocols::SealinkSenderOptions options;
    options.bitsPerSecond = plan.speed.value_or(0);
    // No Overdrive: its blocks go unanswered, so the sender cannot know how far behind the
    // receiver is, and a NAK's number (one byte) names its block only while fewer than 128
    // blocks are on their way. On a line that takes every byte at once the kernel holds
    // thousands (a socket's buffers), and a NAK would send the wrong block back, which carries
    // the right number. The window of six is answered block by block.
    options.overdrive = false;
    plan.engine = [options](protocols::FileSource* source, protocols::FileSink* sink) {
        return source ? protocols::makeSealinkSender(*source, options) : protocols::makeSealinkReceiver(*sink);
    };
    return ParseResult{std::move(plan), {}};
}

const char* const ClinkUsage =
    "Usage: CLINK /P<port> /B<speed> T FILE...\n"
    "       CLINK /P<port> /B<speed> R\n"
    "       CLINK --help\n"
    "SEAlink on the line of the port at the speed, as xferhub runs it for PROTOCOL=SEA: XMODEM\n"
    "blocks with a sliding window of six and a block 0 with each file's name, size and date (a\n"
    "sender that asks for Overdrive is served). A receiver that answers\n"
    "in plain XMODEM gets one block at a time, and one file.\n"
    "  /P<port>   the port, a number from 1 up\n"
    "  /B<speed>  bits per second; /B alone: the line keeps its speed\n"
    "  T FILE...  send the files, one batch\n"
    "  R          receive a batch, each file under the name its block 0 gives, in the current folder\n"
    "A FILE of @LIST stands for the files that LIST names, one a line (LF or CR LF, blanks\n"
    "kept, empty lines skipped), up to 10000; name a file that begins with @ as ./@NAME.\n";

}  // namespace drivers
