// The Windows host: reading the process command line. Pure logic, built on Linux too so that
// its unit tests run there.
#pragma once

#include <cstddef>

#include "core/text_view.h"

namespace platform::windows {

/// The most a command line can hold: CreateProcess takes 32767 characters, the NUL included.
inline constexpr std::size_t CommandLineCapacity = 32766;

/// Where the command tail starts in a process command line: just after the program's name,
/// read as Windows splits off the first argument: from a leading double quote through the
/// next one (or to the end), otherwise up to the first blank or tab. The tail keeps the blanks
/// that follow the name, so runs of blanks reach the parser as typed.
std::size_t commandTailStart(TextView commandLine);

}  // namespace platform::windows
