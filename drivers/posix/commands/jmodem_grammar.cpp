// JMODEM's grammar: "S<port> FILE" sends FILE, "R<port> FILE" receives into FILE, the letter
// in either case and the port glued to it, as JMODEM has always been called. No speed is
// given: the line keeps its own.
#include "commands/jmodem_grammar.h"

#include <memory>

#include "commands/file_lists.h"
#include "protocols/jmodem.h"

namespace drivers {

EngineMaker jmodemEngine(bool sending, bool batch, const TransferPlan& plan, std::string receiveName) {
    protocols::JmodemOptions options{batch, plan.speed.value_or(0), std::move(receiveName)};
    return [sending, options](
               protocols::FileSource* source, protocols::FileSink* sink) -> std::unique_ptr<protocols::Engine> {
        if (sending) return protocols::makeJmodemSender(*source, options);
        return protocols::makeJmodemReceiver(*sink, options);
    };
}

ParseResult parseJmodemArguments(const std::vector<std::string>& words) {
    if (words.empty()) return failure("expected: S<port> FILE or R<port> FILE");
    const std::string& function = words.front();
    const char letter = function.empty() ? '\0' : function[0];
    const bool sending = letter == 'S' || letter == 's';
    if (!sending && letter != 'R' && letter != 'r') return failure("unknown function " + function + " (S or R)");
    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(function.substr(1), "", plan); !problem.empty()) return failure(problem);
    std::vector<std::string> files;
    if (std::string problem = takeFiles(words.begin() + 1, words.end(), files); !problem.empty())
        return failure(problem);
    if (sending && files.empty()) return failure("no file to send");
    const std::string one = sending ? "one file at a time" : "R receives into one named file";
    if (std::string problem = refuseFileLists(files, one); !problem.empty()) return failure(problem);
    if (files.size() != 1) return failure(one);

    plan.sending = sending;
    plan.protocol = LoggedProtocol::Xmodem;
    plan.blockSize = protocols::jmodem::StartSize;
    std::string receiveName;
    if (sending) {
        plan.filesToSend = files;
    } else {
        // No name travels: the file is stored beside the name given, under its last part.
        if (!takeReceivedName(files.front(), plan, receiveName).empty())
            return failure("R receives into a file, not " + files.front());
    }
    plan.engine = jmodemEngine(sending, false, plan, receiveName);
    return ParseResult{std::move(plan), {}};
}

const char* const JmodemUsage =
    "Usage: JMODEM S<P> FILE\n"
    "       JMODEM R<P> FILE\n"
    "       JMODEM --help\n"
    "JMODEM on the line of port P, as xferhub runs it for PROTOCOL=JMO: S sends FILE, R receives\n"
    "into FILE (no name travels); S and R in either case, P a number from 1 up glued to them\n"
    "(\"S1\"). The line keeps its speed. Blocks of 64 to 8192 bytes, run-length compressed when\n"
    "that makes them shorter; one file a run.\n";

}  // namespace drivers
