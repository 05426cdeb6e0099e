// Operating-system independent code only: the launch through the interpreter, the fatal-error
// report and the program end.
#include "dispatch/launch.h"

#include "platform/platform.h"

namespace {

constexpr TextView ComspecPrefix = "COMSPEC=";
constexpr char HexDigits[] = "0123456789ABCDEF";

void appendHex16(FixedText<80>& text, std::uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) text.append(HexDigits[(value >> shift) & 0xF]);
}

// A fixed busy count: its length depends on the processor, as the prompt only needs a moment.
void pauseBriefly() {
    volatile int steps = 0;
    for (int pass = 0; pass < 200; ++pass)
        for (int step = 0; step < 1000; ++step) steps = steps + 1;
}

}  // namespace

FixedText<80> formatFatalReport(FatalError error, LaunchSite site) {
    FixedText<80> line;
    line.append(error == FatalError::OutOfMemory ? TextView("Out of memory") : TextView("Illegal function call"));
    line.append(" in ");
    line.append("module ");
    line.append(ModuleName);
    line.append(" at address ");
    appendHex16(line, site.codeArea);
    line.append(':');
    appendHex16(line, site.offset);
    return line;
}

TextView findInterpreterPath() {
    for (std::size_t index = 0;; ++index) {
        const TextView entry = platform::environmentEntry(index);
        if (entry.data == nullptr) return platform::defaultInterpreterPath();
        if (entry.startsWith(ComspecPrefix)) return entry.slice(ComspecPrefix.length);
    }
}

int launchDriver(const DriverCommand& command, bool withPrompt) {
    const void* const returnAddress = __builtin_return_address(0);
    if (command.length() > MaxDriverCommandLength)
        reportFatalError(FatalError::IllegalFunctionCall, platform::launchSite(returnAddress), withPrompt);
    const platform::LaunchResult result = platform::startInterpreter(findInterpreterPath(), command);
    switch (result.outcome) {
    case platform::LaunchOutcome::Ran: return result.exitStatus;
    case platform::LaunchOutcome::OutOfMemory:
        reportFatalError(FatalError::OutOfMemory, platform::launchSite(returnAddress), withPrompt);
    case platform::LaunchOutcome::Refused: break;
    }
    reportFatalError(FatalError::IllegalFunctionCall, platform::launchSite(returnAddress), withPrompt);
}

void reportFatalError(FatalError error, LaunchSite site, bool withPrompt) {
    platform::writeReport(LineEnd);
    platform::writeReport(formatFatalReport(error, site).view());
    platform::writeReport(LineEnd);
    if (withPrompt) {
        platform::writeReport(LineEnd);
        platform::writeReport(HitAnyKeyLine);
        pauseBriefly();
        platform::writeReport(LineEnd);
    }
    platform::endProcess(ExitFatalReport);
}
