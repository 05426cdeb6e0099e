// Control characters and bytes that are not UTF-8 out of shown and logged text.
#include "base/printable.h"

#include <cstdint>

namespace drivers {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (overlong forms,
// surrogates and code points past U+10FFFF are not), with its code point; 0 when there is none.
std::size_t sequenceAt(std::string_view text, char32_t& point) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, point = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, point = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, point = lead & 0x07, least = 0x10000;
    else return 0;
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            shown += byte < 0x20 || byte == 0x7F ? '_' : text[i];
            ++i;
            continue;
        }
        char32_t point = 0;
        const std::size_t length = sequenceAt(text.substr(i), point);
        if (length == 0) {
            shown += '_';  // a byte of no sequence: an 8-bit terminal's C1, or another code page
            ++i;
            continue;
        }
        if (point <= 0x9F) shown += '_';  // a C1 control written as UTF-8
        else shown.append(text.substr(i, length));
        i += length;
    }
    return shown;
}

PrintableName::PrintableName(std::string_view name) : text_(printable(name)) {}

}  // namespace drivers
