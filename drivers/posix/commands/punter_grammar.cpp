// PUNTER's grammar: "S|R P<port> B<speed> FILE", as xferhub builds it for PROTOCOL=PUN; an empty
// port or speed leaves its letter alone ("P1 B" keeps the line's speed).
#include "commands/punter_grammar.h"

#include "commands/file_lists.h"
#include "protocols/punter.h"

namespace drivers {
namespace {

// The word's text after its letter, or nothing when the word does not begin with it.
std::optional<std::string> after(const std::vector<std::string>& words, std::size_t index, char letter) {
    if (index >= words.size() || words[index].empty() || words[index][0] != letter) return std::nullopt;
    return words[index].substr(1);
}

}  // namespace

ParseResult parsePunterArguments(const std::vector<std::string>& words) {
    if (words.empty() || (words[0] != "S" && words[0] != "R")) return failure("expected: S|R P<port> B<speed> FILE");
    const bool sending = words[0] == "S";
    const std::optional<std::string> portText = after(words, 1, 'P');
    if (!portText) return failure("expected P and the port after " + words[0]);
    const std::optional<std::string> speedText = after(words, 2, 'B');
    if (!speedText) return failure("expected B and the speed after the port");

    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(*portText, *speedText, plan); !problem.empty()) return failure(problem);
    std::vector<std::string> files;
    if (std::string problem = takeFiles(words.begin() + 3, words.end(), files); !problem.empty()) {
        return failure(problem);
    }
    plan.sending = sending;
    plan.protocol = LoggedProtocol::Xmodem;
    plan.blockSize = 255;
    if (sending) {
        if (files.empty()) return failure("no file to send");
        if (std::string problem = refuseFileLists(files, "Punter C1 sends one file at a time"); !problem.empty())
            return failure(problem);
        if (files.size() > 1) return failure("Punter C1 sends one file at a time");
        plan.filesToSend = files;
        plan.engine = [](protocols::FileSource* source, protocols::FileSink*) {
            return protocols::makePunterSender(*source);
        };
        return ParseResult{std::move(plan), {}};
    }
    // C1 carries no name: the file is received under the last part of the one given, and
    // stored beside it.
    if (std::string problem = refuseFileLists(files, "Punter C1 receives into one named file"); !problem.empty())
        return failure(problem);
    if (files.size() != 1) return failure("Punter C1 receives into one named file");
    std::string base;
    if (!takeReceivedName(files.front(), plan, base).empty())
        return failure("Punter C1 receives into a file, not " + files.front());
    plan.engine = [base](protocols::FileSource*, protocols::FileSink* sink) {
        return protocols::makePunterReceiver(*sink, base);
    };
    return ParseResult{std::move(plan), {}};
}

const char* const PunterUsage =
    "Usage: PUNTER S P<port> B<speed> FILE\n"
    "       PUNTER R P<port> B<speed> FILE\n"
    "       PUNTER --help\n"
    "Punter C1, the Commodore 64 terminals' protocol (CCGMS, Novaterm, StrikeTerm), spoken by\n"
    "the driver itself on the line of port P at B bits per second, as xferhub runs it for\n"
    "PROTOCOL=PUN. P is a number from 1 up; without a speed (\"P1 B\") the line keeps its speed.\n"
    "  S FILE   send FILE (one file: C1 has no batches), as SEQ when its name ends in .SEQ or\n"
    "           .TXT, as PRG otherwise\n"
    "  R FILE   receive into FILE (C1 carries no name; the sender's PRG or SEQ is not kept)\n";

}  // namespace drivers
