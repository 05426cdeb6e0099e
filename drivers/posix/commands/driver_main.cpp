// From the command line to the transfer: the parsed plan, the line of its port, the timeout,
// and the ZMODEM window that the three of them choose.
#include "commands/driver_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "commands/file_lists.h"
#include "commands/zmodem_window.h"
#include "line/line.h"
#include "run/transfer_run.h"

extern "C" char** environ;

namespace drivers {
namespace {

// Before the command line names the port: whether standard error is the line of any port the
// environment names (a board that ran the driver on one pseudo-terminal has its refusal kept
// off the caller's screen as well).
bool standardErrorIsAnyNamedLine() {
    constexpr char prefix[] = "XFERHUB_PORT";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* text = *entry;
        if (std::strncmp(text, prefix, sizeof prefix - 1) != 0) continue;
        const char* equals = std::strchr(text, '=');
        if (equals == nullptr || equals == text + sizeof prefix - 1) continue;
        if (std::strspn(text + sizeof prefix - 1, "0123456789") !=
            static_cast<std::size_t>(equals - text) - (sizeof prefix - 1))
            continue;
        const LineNameResult line = parseLineName(equals + 1);
        if (line.name && standardErrorIsLine(*line.name)) return true;
    }
    return false;
}

// The part of --help that every driver shares, after each one's usage.
const char sharedHelp[] =
    "The line of port N: what XFERHUB_PORT<N> names, else /dev/ttyS<N-1>, one of\n"
    "  PATH                  a serial device, set raw (8 bits, no parity, no flow control,\n"
    "                        modem lines ignored) at the speed given\n"
    "  stdin                 the driver's standard input, read and written (picocom, minicom)\n"
    "  fd:N                  the inherited descriptor N, read and written (a board's socket)\n"
    "  tcp:HOST:PORT         a TCP connection, raw bytes (HOST a name, IPv4, or [IPv6])\n"
    "  telnet:HOST:PORT      the same, speaking telnet (binary both ways)\n"
    "  stdin,telnet  fd:N,telnet   telnet on a connection handed over\n"
    "  The speed is set only on a serial device.\n"
    "Environment:\n"
    "  XFERHUB_PORT<N>       the line of port N, as above\n"
    "  XFERHUB_LINE_TIMEOUT  seconds the far end may stay silent, before its first byte and\n"
    "                        between any two, and the files may go without moving forward\n"
    "                        whatever it sends (default 60; 0: no limit)\n"
    "  DSZLOG                a file that gets one line per file sent or received, as boards\n"
    "                        read it: \"Z  46532 38400 bps 3324 cps   0 errors     0 1024 DSZ.COM 0\"\n"
    "                        (letter: Z B R received, z b S sent, E failed, L line lost)\n"
    "  XFERHUB_MESSAGES      a file that gets the summaries and messages, appended, when\n"
    "                        standard error is the line itself (a board's one pty or\n"
    "                        socket): then nothing is written to standard error\n"
    "Received files are stored whole or not at all, under the first free name: NAME, NAME.1 ...\n"
    "with a new file's mode under the umask, whatever protocol stored them.\n"
    "Exit status:\n"
    "  0        every file arrived whole\n"
    "  1        the transfer failed; one line on standard error says why\n"
    "  2        the command line was not understood, or a list of files (@LIST) could not\n"
    "           be read or names no file; one line on standard error\n"
    "  126      the transfer program could not be run\n"
    "  127      the transfer program was not found\n"
    "  128+N    the driver was stopped by signal N (SIGTERM, SIGHUP or SIGINT)\n";

}  // namespace

int runDriver(const char* driverName, ArgumentParser parse, const char* usage, int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words == std::vector<std::string>{"--help"}) {
        std::fputs(usage, stdout);
        std::fputs(sharedHelp, stdout);
        return std::fflush(stdout) == 0 ? TransferDone : TransferFailed;
    }
    const std::string name = driverName;
    quietStandardError(standardErrorIsAnyNamedLine());
    if (words.empty()) {
        say(name + ": no command line; " + name + " --help shows its grammar");
        return CommandLineRefused;
    }
    const ParseResult parsed = parse(words);
    if (!parsed.plan) {
        say(name + ": " + parsed.error);
        return CommandLineRefused;
    }
    TransferSettings settings;
    settings.driverName = driverName;
    const std::string lineName = lineNameForPort(parsed.plan->port);
    LineNameResult line = parseLineName(lineName);
    if (!line.name) {
        say(name + ": XFERHUB_PORT" + std::to_string(parsed.plan->port) + "=" + line.error);
        return CommandLineRefused;
    }
    // From here to the end, the port's own line decides.
    quietStandardError(standardErrorIsLine(*line.name));
    settings.line = std::move(*line.name);
    if (const char* timeout = std::getenv("XFERHUB_LINE_TIMEOUT"); timeout != nullptr && timeout[0] != '\0') {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(timeout, &end, 10);
        if (*end != '\0' || timeout[0] == '-' || seconds > 86400) {
            say(name + ": XFERHUB_LINE_TIMEOUT=" + timeout + " is not a number of seconds");
            return CommandLineRefused;
        }
        settings.lineTimeoutSeconds = static_cast<unsigned>(seconds);
    }
    TransferPlan plan = *parsed.plan;
    // A board's list of files is read before the line is touched, as part of the command line.
    if (std::string problem = readFileLists(plan); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", driverName, problem.c_str());
        return CommandLineRefused;
    }
    addZmodemWindow(plan, settings.line, settings.lineTimeoutSeconds);
    return runTransfer(plan, settings);
}

}  // namespace drivers
