// The POSIX host: making field values safe for sh.
#pragma once

#include <cstddef>

#include "core/driver_command.h"
#include "core/text_view.h"

namespace platform::posix {

/// Room for a 124-character command whose every character needs quoting.
inline constexpr std::size_t ShellCommandCapacity = 1024;

/// True when sh reads every byte of `value` as itself: A-Z a-z 0-9 % + , - . / : = @ _ only.
bool isShellSafe(TextView value);

/// The command for `sh -c`: literals as they are, each non-empty field value that holds any
/// other byte in single quotes (a ' inside becomes '\''), so that it reaches the outside
/// program as one literal argument; a file name that begins with '-' gets "./" in front, so
/// that it cannot read as a switch. Other plain commands come out unchanged.
FixedText<ShellCommandCapacity> quoteForShell(const DriverCommand& command);

}  // namespace platform::posix
