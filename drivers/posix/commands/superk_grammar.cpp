// SUPERK's grammar: "p<port> s<speed> sjb f FILE..." sends a Jmodem batch, "p<port> s<speed>
// rjb f [FILE...]" receives one. Each value is glued to its letter and may be empty ("p s")
// when xferhub had none; "f" opens the list of files.
#include "commands/superk_grammar.h"

#include "commands/jmodem_grammar.h"
#include "protocols/jmodem_frames.h"

namespace drivers {
namespace {

// The word's value after its one-letter key, either case; nothing when the key differs.
std::optional<std::string> valueOf(const std::string& word, char key) {
    if (word.empty() || (word[0] != key && word[0] != key - 'a' + 'A')) return std::nullopt;
    return word.substr(1);
}

bool isWord(const std::string& word, const std::string& lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t index = 0; index < word.size(); ++index) {
        if ((word[index] | 0x20) != lower[index]) return false;
    }
    return true;
}

}  // namespace

ParseResult parseSuperkArguments(const std::vector<std::string>& words) {
    if (words.size() < 4) return failure("expected: p<port> s<speed> sjb|rjb f FILES");
    const std::optional<std::string> port = valueOf(words[0], 'p');
    if (!port) return failure("expected p<port>, not " + words[0]);
    const std::optional<std::string> speed = valueOf(words[1], 's');
    if (!speed) return failure("expected s<speed>, not " + words[1]);
    const bool sending = isWord(words[2], "sjb");
    if (!sending && !isWord(words[2], "rjb")) return failure("unknown command " + words[2] + " (sjb or rjb)");
    if (!isWord(words[3], "f")) return failure("expected f before the files, not " + words[3]);

    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(*port, *speed, plan); !problem.empty()) return failure(problem);
    std::vector<std::string> files;
    if (std::string problem = takeFiles(words.begin() + 4, words.end(), files); !problem.empty())
        return failure(problem);
    if (sending && files.empty()) return failure("no file to send");

    plan.sending = sending;
    plan.protocol = LoggedProtocol::Xmodem;
    plan.blockSize = protocols::jmodem::StartSize;
    // A batch receiver takes the names from the sender, in the current folder.
    if (sending) plan.filesToSend = files;
    plan.engine = jmodemEngine(sending, true, plan, {});
    return ParseResult{std::move(plan), {}};
}

const char* const SuperkUsage =
    "Usage: SUPERK p<P> s<B> sjb f FILE...\n"
    "       SUPERK p<P> s<B> rjb f [FILE...]\n"
    "       SUPERK --help\n"
    "Jmodem Batch on the line of port P at B bits per second, as xferhub runs it for\n"
    "PROTOCOL=JBA. P is a number from 1 up; without B (\"s\") the line keeps its speed.\n"
    "Commands:\n"
    "  sjb f FILE...  send the files, each after a block with its name and size\n"
    "  rjb f          receive under the sender's names, in the current folder; names given\n"
    "                 after f are not used (the names travel)\n"
    "Letters and commands in either case; f opens the list of files.\n"
    "A FILE of @LIST stands for the files that LIST names, one a line (LF or CR LF, blanks\n"
    "kept, empty lines skipped), up to 10000; name a file that begins with @ as ./@NAME.\n";

}  // namespace drivers
