// The Windows host: making field values safe for cmd.exe. Pure logic, built on Linux too so
// that its unit tests run there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/driver_command.h"
#include "core/text_view.h"
#include "platform/windows/command_line.h"

namespace platform::windows {

/// How cmd.exe must be handed one byte of a field value.
enum class CmdByte : std::uint8_t {
    Plain,    // cmd reads it as itself
    Escaped,  // & | < > ^ ( ): cmd reads "^c" as the byte c
    Refused,  // % ! " CR LF: no escape makes cmd pass it on reliably
};

CmdByte classifyForCmd(char c);

/// Builds the interpreter's command line: the path in double quotes, " /C " and the command,
/// with literals as they are and every Escaped byte of a field value preceded by '^'. Returns
/// false, leaving `line` unspecified, when a field value holds a Refused byte, when the path
/// holds a double quote (cmd would misread its own line) or when the line does not fit.
bool buildInterpreterCommandLine(TextView path, const DriverCommand& command, FixedText<CommandLineCapacity>& line);

}  // namespace platform::windows
