// MLINK's grammar (mlink.h): PORT, SPEED, then SM and the files to send, or RM.
#include "commands/mlink_grammar.h"

#include "protocols/megalink.h"

namespace drivers {
namespace {

bool isCommand(const std::string& word) { return word == "SM" || word == "RM"; }

}  // namespace

ParseResult parseMlinkArguments(const std::vector<std::string>& words) {
    // xferhub's values are quoted as one word each; an empty one leaves no word, so the
    // keyword or command that follows shows it was empty.
    auto word = words.begin();
    const auto end = words.end();
    if (word == end || *word != "PORT") return failure("expected: PORT P SPEED B SM FILE... or RM");
    ++word;
    std::string portText;
    if (word != end && *word != "SPEED") portText = *word++;
    if (word == end || *word != "SPEED") return failure("expected SPEED after the port");
    ++word;
    std::string speedText;
    if (word != end && !isCommand(*word)) speedText = *word++;
    if (word == end) return failure("no command given (SM to send, RM to receive)");
    if (!isCommand(*word)) return failure("unknown command " + *word);
    const bool sending = *word++ == "SM";

    TransferPlan plan;
    if (std::string problem = takePortAndSpeed(portText, speedText, plan); !problem.empty()) return failure(problem);
    std::vector<std::string> files;
    if (std::string problem = takeFiles(word, end, files); !problem.empty()) return failure(problem);
    if (sending && files.empty()) return failure("no file to send");

    plan.sending = sending;
    plan.protocol = LoggedProtocol::Xmodem;
    plan.blockSize = 512;
    // A receive takes the names from each block 0; names given after RM are not used.
    if (sending) plan.filesToSend = files;
    protocols::MegalinkSenderOptions options;
    options.bitsPerSecond = plan.speed.value_or(0);
    plan.engine = [options](protocols::FileSource* source, protocols::FileSink* sink) {
        return source ? protocols::makeMegalinkSender(*source, options) : protocols::makeMegalinkReceiver(*sink);
    };
    return ParseResult{std::move(plan), {}};
}

const char* const MlinkUsage =
    "Usage: MLINK PORT <port> SPEED <speed> SM FILE...\n"
    "       MLINK PORT <port> SPEED <speed> RM [FILE...]\n"
    "       MLINK --help\n"
    "MEGAlink on the line of the port at the speed, as xferhub runs it for PROTOCOL=MLI: a block 0\n"
    "with each file's name, size and date, then blocks of 512 bytes checked by a CRC under a\n"
    "sliding window of eight, each answered by ACK or NAK and its number.\n"
    "  PORT <port>    the port, a number from 1 up\n"
    "  SPEED <speed>  bits per second; left out, the line keeps its speed\n"
    "  SM FILE...     send the files, one batch\n"
    "  RM             receive a batch, each file under the name its block 0 gives, in the current\n"
    "                 folder; names given after RM are not used\n"
    "A FILE of @LIST stands for the files that LIST names, one a line (LF or CR LF, blanks\n"
    "kept, empty lines skipped), up to 10000; name a file that begins with @ as ./@NAME.\n";

}  // namespace drivers
