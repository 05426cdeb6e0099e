// The Windows host: making field values safe for cmd.exe.
#include "platform/windows/cmd_escaping.h"

namespace platform::windows {

CmdByte classifyForCmd(char c) {
    switch (c) {
    // clang-format off
    case '&': case '|': case '<': case '>': case '^': case '(': case ')': return CmdByte::Escaped;
    case '%': case '!': case '"': case '\r': case '\n': return CmdByte::Refused;
    // clang-format on
    default: return CmdByte::Plain;
    }
}

bool buildInterpreterCommandLine(TextView path, const DriverCommand& command, FixedText<CommandLineCapacity>& line) {
    line.length = 0;
    line.overflowed = false;
    for (std::size_t i = 0; i < path.length; ++i)
        if (path[i] == '"') return false;
    line.append('"');
    line.append(path);
    line.append("\" /C ");
    for (std::size_t p = 0; p < command.partCount; ++p) {
        const CommandPart& part = command.parts[p];
        if (part.origin == PartOrigin::Literal) {
            line.append(part.text);
            continue;
        }
        for (std::size_t i = 0; i < part.text.length; ++i) {
            const char c = part.text[i];
            switch (classifyForCmd(c)) {
            case CmdByte::Refused: return false;
            case CmdByte::Escaped: line.append('^'); break;
            case CmdByte::Plain: break;
            }
            line.append(c);
        }
    }
    return !line.overflowed;
}

}  // namespace platform::windows
