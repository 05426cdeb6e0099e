// Operating-system independent code only: the launch through the interpreter.
#include "dispatch/launch.h"

#include "dispatch/fatal_report.h"
#include "platform/platform.h"

namespace {
constexpr TextView ComspecPrefix = "COMSPEC=";
}  // namespace

TextView findInterpreterPath() {
    for (std::size_t index = 0;; ++index) {
        const TextView entry = platform::environmentEntry(index);
        if (entry.data == nullptr) return platform::defaultInterpreterPath();
        if (entry.startsWith(ComspecPrefix)) return entry.slice(ComspecPrefix.length);
    }
}

int launchDriver(const DriverCommand& command, bool withPrompt) {
    // Settled before the start, so that a host which hands its memory to the interpreter can
    // still report from what it kept.
    const LaunchReport report{platform::launchSite(__builtin_return_address(0)), withPrompt};
    if (command.length() > MaxDriverCommandLength) reportFatalError(FatalError::IllegalFunctionCall, report);
    const platform::LaunchResult result = platform::startInterpreter(findInterpreterPath(), command, report);
    if (result.outcome == platform::LaunchOutcome::Ran) return result.exitStatus;
    reportFatalError(result.outcome == platform::LaunchOutcome::OutOfMemory ? FatalError::OutOfMemory
                                                                            : FatalError::IllegalFunctionCall,
        report);
}
