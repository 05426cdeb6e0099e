// The Windows host: reading the process command line.
#include "platform/windows/command_line.h"

namespace platform::windows {

std::size_t commandTailStart(TextView commandLine) {
    std::size_t i = 0;
    if (commandLine.length > 0 && commandLine[0] == '"') {
        for (i = 1; i < commandLine.length; ++i)
            if (commandLine[i] == '"') return i + 1;
        return i;
    }
    while (i < commandLine.length && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
    return i;
}

}  // namespace platform::windows
