// Operating-system independent code only: the launch through the interpreter and the
// fatal-error report.
#pragma once

#include <cstdint>

#include "core/driver_command.h"
#include "core/exit_status.h"
#include "core/launch_site.h"
#include "core/text_view.h"

/// The failure that ends a run; its code picks the message and is never shown.
enum class FatalError : std::uint8_t { IllegalFunctionCall = 5, OutOfMemory = 7 };

inline constexpr TextView ModuleName = "XFERHUB ";
inline constexpr TextView HitAnyKeyLine = "Hit any key to return to system";

/// The report line: message, " in module ", `ModuleName`, " at address ", XXXX:XXXX.
FixedText<80> formatFatalReport(FatalError error, LaunchSite site);

/// Runs the command through the interpreter and returns the status that the interpreter
/// ended with. A command longer than 124 characters, or an interpreter that cannot be
/// started, ends the run through `reportFatalError` instead; `withPrompt` says whether input
/// and output are the console.
[[gnu::noinline]] int launchDriver(const DriverCommand& command, bool withPrompt);

/// Writes the report (and, `withPrompt`, the prompt line), then ends the program with
/// `ExitFatalReport`.
[[noreturn]] void reportFatalError(FatalError error, LaunchSite site, bool withPrompt);

/// The interpreter path: the value of the first environment entry that begins with the exact
/// bytes "COMSPEC=", unchanged; the host's default when no entry does.
TextView findInterpreterPath();
