// From the command line to the transfer: the parsed plan, the line of its port, the timeout,
// and the ZMODEM window that the three of them choose.
#include "commands/driver_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/file_lists.h"
#include "commands/zmodem_window.h"
#include "line/line.h"
#include "run/transfer_run.h"

namespace drivers {
namespace {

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
    "Received files are stored whole or not at all, under the first free name: NAME, NAME.1 ...\n"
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
    if (words.empty()) {
        std::fprintf(stderr, "%s: no command line; %s --help shows its grammar\n", driverName, driverName);
        return CommandLineRefused;
    }
    const ParseResult parsed = parse(words);
    if (!parsed.plan) {
        std::fprintf(stderr, "%s: %s\n", driverName, parsed.error.c_str());
        return CommandLineRefused;
    }
    TransferSettings settings;
    settings.driverName = driverName;
    const std::string lineName = lineNameForPort(parsed.plan->port);
    LineNameResult line = parseLineName(lineName);
    if (!line.name) {
        std::fprintf(stderr, "%s: XFERHUB_PORT%u=%s\n", driverName, parsed.plan->port, line.error.c_str());
        return CommandLineRefused;
    }
    settings.line = std::move(*line.name);
    if (const char* timeout = std::getenv("XFERHUB_LINE_TIMEOUT"); timeout != nullptr && timeout[0] != '\0') {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(timeout, &end, 10);
        if (*end != '\0' || timeout[0] == '-' || seconds > 86400) {
            std::fprintf(stderr, "%s: XFERHUB_LINE_TIMEOUT=%s is not a number of seconds\n", driverName, timeout);
            return CommandLineRefused;
        }
        settings.lineTimeoutSeconds = static_cast<unsigned>(seconds);
    }
    if (const char* log = std::getenv("DSZLOG"); log != nullptr) settings.dszLog = log;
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
