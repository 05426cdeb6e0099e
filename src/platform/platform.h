// The seam between the portable core and each host. Every host defines these functions in its
// own folder (posix/, dos/, windows/) and the build picks the folder; the unit tests link a
// fake that records what happened. The core calls nothing else of the system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/driver_command.h"
#include "core/launch_site.h"
#include "core/text_view.h"

namespace platform {

/// The command tail as the host hands it over, before the leading blanks are dropped.
struct SystemCommandTail {
    MutableText text;         // owned by the host; lives for the whole run; the core may change its bytes
    bool upperCaseWholeTail;  // DOS and Windows: every letter; POSIX: only the keywords and their values
    /// What cuts the text into words: DOS and Windows the blank, in the tail as typed; POSIX
    /// NUL, which no argument can hold, so that each argument is one word as the shell made it.
    char wordSeparator;
};

/// The host's command tail: DOS, the PSP text from offset 0x81 up to CR or NUL; POSIX, the
/// arguments joined with one NUL each; Windows, the command line after the program's name.
SystemCommandTail systemCommandTail();

struct ConsoleInfo {
    bool inputIsConsole;
    bool outputIsConsole;
    /// When standard output is a console that wraps as soon as a row is full: its width.
    /// 0 when a full row still waits for the next character (terminals) or output is redirected.
    std::uint16_t wrapColumns;
};

/// Asked once, at start-up.
ConsoleInfo queryConsole();

/// Writes the bytes to standard output as they are.
void writeOutput(TextView bytes);

/// Writes the bytes of the fatal-error report to standard output; on DOS one character at a
/// time through the console output service.
void writeReport(TextView bytes);

/// Environment entry `index` ("NAME=value"), in the environment's order; an entry whose
/// `data` is null marks the end. Asked for 0, 1, 2 ... in turn, never past the end.
TextView environmentEntry(std::size_t index);

/// The interpreter used when no entry begins with "COMSPEC=".
TextView defaultInterpreterPath();

enum class LaunchOutcome : std::uint8_t { Ran, OutOfMemory, Refused };

struct LaunchResult {
    LaunchOutcome outcome;
    int exitStatus;  // the interpreter's, when it ran
};

/// Starts the interpreter at `path` (no search, nothing added) with the host's form of
/// "/C command", a copy of the environment and the standard handles; waits until it ends.
/// The host makes the command's field values safe for its interpreter, or refuses them.
/// A host that hands the caller's memory to the interpreter (DOS) cannot come back to it once
/// it has tried the start: it ends the run itself as the core would, with `endProcess` and the
/// interpreter's status, or with `reportFatalError(error, report)` when the start failed; it
/// returns only a refusal made before anything was tried.
LaunchResult startInterpreter(TextView path, const DriverCommand& command, const LaunchReport& report);

/// The report's location for a launch call that returns to `returnAddress`; asked before the
/// start.
LaunchSite launchSite(const void* returnAddress);

/// Restores what the program changed at start-up, flushes what it wrote, and ends the
/// process with `status`.
[[noreturn]] void endProcess(int status);

}  // namespace platform
