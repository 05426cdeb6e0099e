// Operating-system independent code only: the command line of one outside program, as parts
// that remember where they came from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text_view.h"
#include "core/transfer_request.h"

inline constexpr std::size_t MaxDriverCommandLength = 124;

/// Where a part of a command came from: a literal of the tables, or a value that the user
/// typed (`port` or `baud`; one file name), which a host may have to make safe for its
/// interpreter. A host may also have to keep a file name from reading as a switch.
enum class PartOrigin : std::uint8_t { Literal, FieldValue, FileName };

struct CommandPart {
    TextView text;
    PartOrigin origin = PartOrigin::Literal;
};

/// At most six pieces per row, and the file list gives a blank and a name for each file.
inline constexpr std::size_t MaxCommandParts = 6 + 2 * MaxFileNames;

/// The command line of one outside program, as its parts; the plain text is their
/// concatenation. No parts means that nothing is launched.
struct DriverCommand {
    CommandPart parts[MaxCommandParts];
    std::size_t partCount = 0;

    constexpr bool empty() const { return partCount == 0; }
    constexpr std::size_t length() const {
        std::size_t total = 0;
        for (std::size_t i = 0; i < partCount; ++i) total += parts[i].text.length;
        return total;
    }
    constexpr void add(TextView text, PartOrigin origin) {
        if (partCount < MaxCommandParts) parts[partCount++] = CommandPart{text, origin};
    }
};

/// Copies the plain command text into `buffer`, as much as fits; returns the length copied.
constexpr std::size_t copyPlainText(const DriverCommand& command, char* buffer, std::size_t capacity) {
    std::size_t length = 0;
    for (std::size_t p = 0; p < command.partCount; ++p) {
        const TextView text = command.parts[p].text;
        for (std::size_t i = 0; i < text.length && length < capacity; ++i) buffer[length++] = text[i];
    }
    return length;
}
