// PCKERMIT's grammar: "-l COMP -b B -s FILES" or "-l COMP -b B -r FILES", and the C-Kermit
// command line that serves each. Its main is pckermit_main.cpp.
#include "commands/pckermit_grammar.h"

#include <algorithm>
#include <optional>
#include <string>

namespace drivers {

namespace {

// Below this speed kermit's own choices (4000-byte packets, 30 of them in a window, a timeout of
// 8 s that it cannot fit to a line it only knows as a pseudo-terminal) put more on the line than
// it carries before the timeout: every retry queues a copy behind the packets still on their
// way (kermit cannot take back what the driver has already passed on, as it does with its own
// line's output), and a transfer at 2400 bit/s fell to a third of the line or failed.
constexpr unsigned SlowLine = 9600;

// Settings that fit kermit's packets to a slow line, both ends alike: packets of about a second
// of the line (at least 90 bytes), four in a window, and a fixed timeout that outlasts two
// windows on the line; nothing for a fast line or one whose speed was not given.
std::string slowLineSettings(std::optional<unsigned> speed) {
    if (!speed || *speed >= SlowLine) return {};
    const unsigned bytesPerSecond = *speed / 10;
    const unsigned length = std::max(90u, bytesPerSecond);
    constexpr unsigned window = 4;
    const unsigned timeout = (2 * window * length + bytesPerSecond - 1) / bytesPerSecond + 5;
    const std::string packets = std::to_string(length);
    return "set receive packet-length " + packets + ", set send packet-length " + packets + ", set window " +
           std::to_string(window) + ", set send timeout " + std::to_string(timeout) + " fixed, set receive timeout " +
           std::to_string(timeout) + ", ";
}

// The kermit command line for a plan whose grammar has been read.
void planKermit(bool sending, const std::vector<std::string>& files, TransferPlan& plan) {
    plan.program = "kermit";
    plan.lineHandOver = LineHandOver::TerminalOnDescriptor;
    // kermit ignores SIGTERM; on a hang-up it ends within half a second and removes its lock
    // file from the lock folder (killed, it would leave the lock behind).
    plan.stopSignal = SIGHUP;
    // No init file, no herald, batch, quiet, binary, names kept as they are.
    plan.arguments = {"-Y", "-H", "-B", "-q", "-i"};
    // Each transfer is logged, one line per file, for the driver to read the results from.
    const std::string logging =
        slowLineSettings(plan.speed) + std::string("set transaction-log brief, log transactions ../") + KermitLogName;
    plan.protocol = LoggedProtocol::Kermit;
    plan.sending = sending;
    if (sending) {
        // Only the names' last parts travel, in their own case. The names come from the list
        // the driver writes, never through kermit's command parser or its wildcards.
        plan.arguments.insert(
            plan.arguments.end(), {"-P", "-C",
                                      "set file names literal, set wildcard-expansion off, " + logging +
                                          ", send /listfile:../" + KermitListName + ", exit"});
        plan.filesToSend = files;
        return;
    }
    // The names come from the sender; any path in them is dropped, so nothing lands outside
    // the working folder. The sender's file attributes ask for no more than the bytes: its
    // disposition (mail, print, recover by appending) and its permissions are ignored, and a
    // second file of a name gets a name of its own, so every file is stored as sent with a new
    // file's mode. Remote commands are refused by receive mode itself. The settings must come
    // before the receive.
    const std::string settings =
        "set file names literal, set receive pathnames off, set attributes disposition off, "
        "set attributes protection off, set file collision rename, ";
    plan.arguments.insert(plan.arguments.end(), {"-C", settings + logging + ", receive, exit"});
}

}  // namespace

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
    planKermit(sending, files, plan);
    return ParseResult{std::move(plan), {}};
}

const char* const KermitUsage =
    "Usage: PCKERMIT -l COMP -b B -s FILE...\n"
    "       PCKERMIT -l COMP -b B -r [FILE...]\n"
    "       PCKERMIT --help\n"
    "Kermit through C-Kermit on the line of port P (COM1 is port 1) at B bits per second, as\n"
    "xferhub runs it for PROTOCOL=KER: -s sends the files, -r receives whatever the sender\n"
    "sends, in the current folder, with any path dropped from the names (the FILEs of -r are\n"
    "not used). Without B (\"-l COM1 -b -r\") the line keeps its speed.\n"
    "A FILE of @LIST stands for the files that LIST names, one a line (LF or CR LF, blanks\n"
    "kept, empty lines skipped), up to 10000; name a file that begins with @ as ./@NAME.\n";

}  // namespace drivers
