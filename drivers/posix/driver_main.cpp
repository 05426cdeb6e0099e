// From the command line to the transfer: the parsed plan, the line of its port, the timeout.
#include "driver_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "serial_line.h"
#include "transfer_run.h"

namespace drivers {

int runDriver(const char* driverName, ArgumentParser parse, int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    const ParseResult parsed = parse(words);
    if (!parsed.plan) {
        std::fprintf(stderr, "%s: %s\n", driverName, parsed.error.c_str());
        return CommandLineRefused;
    }
    TransferSettings settings;
    settings.driverName = driverName;
    settings.linePath = devicePathForPort(parsed.plan->port);
    if (const char* timeout = std::getenv("XFERHUB_LINE_TIMEOUT"); timeout != nullptr && timeout[0] != '\0') {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(timeout, &end, 10);
        if (*end != '\0' || timeout[0] == '-' || seconds > 86400) {
            std::fprintf(stderr, "%s: XFERHUB_LINE_TIMEOUT=%s is not a number of seconds\n", driverName, timeout);
            return CommandLineRefused;
        }
        settings.lineTimeoutSeconds = static_cast<unsigned>(seconds);
    }
    return runTransfer(*parsed.plan, settings);
}

}  // namespace drivers
