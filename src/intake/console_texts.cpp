// Operating-system independent code only: the banner and the usage screen.
#include "intake/console_texts.h"

#include "intake/console_output.h"

namespace {

// The screens are kept in the program packed, made from the lines of console_texts.h at
// compile time: the lines one after another, each ended by a NUL, and each run of two or more
// blanks as one byte, RunMark plus the run's length. The usage screen's columns are mostly
// blanks.
constexpr unsigned char RunMark = 0x80;
constexpr std::size_t LongestRun = 0x7F;

template <std::size_t LineCount>
constexpr std::size_t packedLength(const TextView (&lines)[LineCount]) {
    std::size_t length = 0;
    for (const TextView& line : lines) {
        for (std::size_t i = 0; i < line.length;) {
            std::size_t run = 0;
            while (i + run < line.length && line[i + run] == ' ' && run < LongestRun) ++run;
            i += run > 1 ? run : 1;
            ++length;
        }
        ++length;  // the NUL
    }
    return length;
}

template <std::size_t Length>
struct PackedLines {
    char bytes[Length] = {};
};

template <std::size_t Length, std::size_t LineCount>
constexpr PackedLines<Length> pack(const TextView (&lines)[LineCount]) {
    PackedLines<Length> packed;
    std::size_t at = 0;
    for (const TextView& line : lines) {
        for (std::size_t i = 0; i < line.length;) {
            std::size_t run = 0;
            while (i + run < line.length && line[i + run] == ' ' && run < LongestRun) ++run;
            if (run > 1) {
                packed.bytes[at++] = static_cast<char>(RunMark + run);
                i += run;
                continue;
            }
            packed.bytes[at++] = line[i++];
        }
        packed.bytes[at++] = '\0';
    }
    return packed;
}

// A NUL or a byte from RunMark on would be misread, and a line is unpacked into a buffer of
// the screen's width.
constexpr std::size_t MaxLineLength = 80;

template <std::size_t LineCount>
constexpr bool packable(const TextView (&lines)[LineCount]) {
    for (const TextView& line : lines) {
        if (line.length > MaxLineLength) return false;
        for (std::size_t i = 0; i < line.length; ++i)
            if (line[i] == '\0' || static_cast<unsigned char>(line[i]) >= RunMark) return false;
    }
    return true;
}
static_assert(packable(bannerLines) && packable(usageLines));

constexpr auto packedBanner = pack<packedLength(bannerLines)>(bannerLines);
constexpr auto packedUsage = pack<packedLength(usageLines)>(usageLines);

void writeLines(const char* packed, const char* end) {
    char line[MaxLineLength];
    char* at = line;
    for (; packed != end; ++packed) {
        const auto byte = static_cast<unsigned char>(*packed);
        if (byte == '\0') {
            writeLine(TextView(line, static_cast<std::size_t>(at - line)));
            at = line;
        } else if (byte > RunMark) {
            for (unsigned run = byte - RunMark; run > 0; --run) *at++ = ' ';
        } else {
            *at++ = *packed;
        }
    }
}

}  // namespace

void printBanner() { writeLines(packedBanner.bytes, packedBanner.bytes + sizeof packedBanner.bytes); }

void printUsage() { writeLines(packedUsage.bytes, packedUsage.bytes + sizeof packedUsage.bytes); }
