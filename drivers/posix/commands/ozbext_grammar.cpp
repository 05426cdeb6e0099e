// OZBEXT's grammar. See ozbext.h.
#include "commands/ozbext_grammar.h"

#include <algorithm>

#include "protocols/bplus.h"

namespace drivers {
namespace {

bool isNumber(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// B Plus needs an 8-bit line without parity; the line runs one stop bit.
std::string takeFraming(const std::string& parity, const std::string& dataBits, const std::string& stopBits) {
    if (parity != "N" && parity != "n") {
        if (parity.size() == 1 && std::string("EOMSeoms").find(parity[0]) != std::string::npos)
            return "parity " + parity + " cannot be served: B Plus needs 8 data bits without parity (N)";
        return "unknown parity " + parity + " (N is served)";
    }
    if (dataBits != "8") {
        if (dataBits == "7") return "7 data bits cannot be served: B Plus needs 8";
        return "unknown data bits " + dataBits + " (8 is served)";
    }
    if (stopBits == "2") return "2 stop bits cannot be served: the line runs 1";
    if (stopBits != "1") return "unknown stop bits " + stopBits + " (1 is served)";
    return {};
}

}  // namespace

ParseResult parseOzbextArguments(const std::vector<std::string>& words) {
    auto word = words.begin();
    const auto end = words.end();
    // The port, then the speed: xferhub leaves out the words it has no value for, so one
    // number alone is the port.
    std::vector<std::string> numbers;
    while (word != end && isNumber(*word) && numbers.size() < 2) numbers.push_back(*word++);
    if (word != end && isSwitch(*word)) return failure("unknown switch " + *word);
    if (word != end && isNumber(*word)) return failure("expected the parity after the port and speed, not " + *word);
    if (end - word < 3) return failure("expected: P [B] PARITY DATABITS STOPBITS, as in 1 2400 N 8 1");
    if (end - word > 3) return failure("unexpected " + *(word + 3) + " after the stop bits");

    TransferPlan plan;
    const std::string portText = numbers.empty() ? "" : numbers[0];
    const std::string speedText = numbers.size() < 2 ? "" : numbers[1];
    if (std::string problem = takePortAndSpeed(portText, speedText, plan); !problem.empty()) return failure(problem);
    if (std::string problem = takeFraming(word[0], word[1], word[2]); !problem.empty()) return failure(problem);

    plan.sending = false;
    plan.protocol = LoggedProtocol::Xmodem;
    plan.blockSize = 2048;  // the largest block the terminal's parameters accept
    // The host names the file; the sink cleans the name and stores it in the current folder.
    // The line's speed sizes the blocks the terminal asks for and its waits for a window.
    plan.engine = [speed = plan.speed](
                      protocols::FileSource*, protocols::FileSink* sink) -> std::unique_ptr<protocols::Engine> {
        return protocols::makeBplusReceiver(*sink, speed);
    };
    return ParseResult{std::move(plan), {}};
}

const char* const OzbextUsage =
    "Usage: OZBEXT P [B] N 8 1\n"
    "       OZBEXT --help\n"
    "A CompuServe B Plus download on the line of port P at B bits per second, as xferhub runs\n"
    "it for PROTOCOL=CIS (receive only). P is a number from 1 up; without B (\"OZBEXT 1 N 8 1\")\n"
    "the line keeps its speed. The last three words are the line's framing: parity N (none),\n"
    "8 data bits, 1 stop bit, the only framing B Plus runs on; any other is refused.\n"
    "The driver is the terminal: it answers the host's ENQ, settles the transport parameters\n"
    "with the host's '+' packet (window, block size up to 2048, checksum or CRC-16, quoted\n"
    "characters) and receives one file under the name the host gives, in the current folder.\n"
    "Uploads are refused.\n";

}  // namespace drivers
