// Operating-system independent code only: this header is built for every host, 16-bit DOS included.
#pragma once

#include <cstdint>

#include "dispatch/driver_command.h"
#include "intake/text_view.h"

/// Exit statuses of the program.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitNothingLaunched = 2;  // no such protocol in the table, or too many words or names
inline constexpr int ExitFatalReport = 126;    // the fatal-error report was written

/// The failure that ends a run; its code picks the message and is never shown.
enum class FatalError : std::uint8_t { IllegalFunctionCall = 5, OutOfMemory = 7 };

/// Where the failed launch was called from: the area the code was loaded into, and the
/// place in it just after the call.
struct LaunchSite {
    std::uint16_t codeArea = 0;
    std::uint16_t offset = 0;
};

inline constexpr TextView ModuleName = "XFERHUB ";
inline constexpr TextView HitAnyKeyLine = "Hit any key to return to system";

/// The report line: message, " in module ", `ModuleName`, " at address ", XXXX:XXXX.
FixedText<80> formatFatalReport(FatalError error, LaunchSite site);

/// Runs the command through the interpreter and returns the status that the interpreter
/// ended with. A command longer than 124 characters, or an interpreter that cannot be
/// started, ends the run through `reportFatalError` instead.
[[gnu::noinline]] int launchDriver(const DriverCommand& command);

/// Writes the report (and the prompt line when input and output are the console), then
/// ends the program with `ExitFatalReport`.
[[noreturn]] void reportFatalError(FatalError error, LaunchSite site);

/// Hands back what the program changed at start-up and ends the process.
[[noreturn]] void endProgram(int status);

/// The interpreter path: the value of the first environment entry that begins with the exact
/// bytes "COMSPEC=", unchanged; the host's default when no entry does.
TextView findInterpreterPath();
