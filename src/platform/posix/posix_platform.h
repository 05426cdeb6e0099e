// The POSIX host: what its entry point hands to the platform layer.
#pragma once

namespace platform::posix {

/// Keeps the arguments after the program's name, from which the command tail is formed.
void setCommandArguments(int argc, char** argv);

}  // namespace platform::posix
