// Operating-system independent code only: the launch through the interpreter.
#pragma once

#include "core/driver_command.h"
#include "core/text_view.h"

/// Runs the command through the interpreter and returns the status that the interpreter
/// ended with. A command longer than 124 characters, or an interpreter that cannot be
/// started, ends the run through `reportFatalError` instead; `withPrompt` says whether input
/// and output are the console. The report's place is the return address of this call.
[[gnu::noinline]] int launchDriver(const DriverCommand& command, bool withPrompt);

/// The interpreter path: the value of the first environment entry that begins with the exact
/// bytes "COMSPEC=", unchanged; the host's default when no entry does.
TextView findInterpreterPath();
