// The Windows host: reading the process environment block.
#include "platform/windows/environment_block.h"

namespace platform::windows {

void upperCaseEnvironmentNames(char* block) {
    char* entry = block;
    while (*entry != '\0') {
        std::size_t i = 1;  // a leading '=' belongs to the name
        while (entry[i] != '\0' && entry[i] != '=') ++i;
        for (std::size_t c = 0; c < i; ++c) entry[c] = toUpperAscii(entry[c]);
        while (entry[i] != '\0') ++i;
        entry += i + 1;
    }
}

TextView environmentBlockEntry(const char* block, std::size_t index) {
    const char* entry = block;
    for (std::size_t i = 0; *entry != '\0'; ++i) {
        std::size_t length = 0;
        while (entry[length] != '\0') ++length;
        if (i == index) return TextView(entry, length);
        entry += length + 1;
    }
    return TextView();
}

}  // namespace platform::windows
