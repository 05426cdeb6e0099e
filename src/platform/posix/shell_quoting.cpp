// The POSIX host: making field values safe for sh.
#include "platform/posix/shell_quoting.h"

namespace platform::posix {

namespace {
bool isShellSafeByte(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    // clang-format off
    case '%': case '+': case ',': case '-': case '.': case '/': case ':': case '=': case '@': case '_': return true;
    // clang-format on
    default: return false;
    }
}
}  // namespace

bool isShellSafe(TextView value) {
    for (std::size_t i = 0; i < value.length; ++i)
        if (!isShellSafeByte(value[i])) return false;
    return true;
}

FixedText<ShellCommandCapacity> quoteForShell(const DriverCommand& command) {
    FixedText<ShellCommandCapacity> shellCommand;
    for (std::size_t p = 0; p < command.partCount; ++p) {
        const CommandPart& part = command.parts[p];
        // "./-k" names the same file as "-k", and no program takes it for a switch.
        if (part.origin == PartOrigin::FileName && part.text.length > 0 && part.text[0] == '-')
            shellCommand.append("./");
        if (part.origin == PartOrigin::Literal || isShellSafe(part.text)) {
            shellCommand.append(part.text);
            continue;
        }
        shellCommand.append('\'');
        for (std::size_t i = 0; i < part.text.length; ++i) {
            if (part.text[i] == '\'') shellCommand.append("'\\''");
            else shellCommand.append(part.text[i]);
        }
        shellCommand.append('\'');
    }
    return shellCommand;
}

}  // namespace platform::posix
