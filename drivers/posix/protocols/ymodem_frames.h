// The pure pieces of XMODEM and YMODEM: the control characters, the two check values, the
// blocks as they go on the line, and YMODEM's block 0 that names each file of a batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocols/check_values.h"

#include "protocols/engine.h"

namespace drivers::protocols::ymodem {

using namespace ascii;
using protocols::checksum;
using protocols::crc16;

inline constexpr char AskCrc = 'C';
inline constexpr char AskStreaming = 'G';

inline constexpr std::size_t ShortBlock = 128;
inline constexpr std::size_t LongBlock = 1024;

/// How a block's data is checked: XMODEM's one-byte sum, or CRC-16 in two bytes, high first.
enum class Check { Checksum, Crc16 };

/// The bytes a block takes on the line: 3 of header, the data, 1 or 2 of check.
std::size_t framedLength(std::size_t blockSize, Check check);

/// A block as it goes on the line: SOH or STX, its number, the number's complement, `data`
/// padded to `blockSize` (128 or 1024) with `pad`, and the check.
std::string buildBlock(std::uint8_t number, std::string_view data, std::size_t blockSize, Check check, char pad);

/// Block 0 for `file`: its name, NUL, the size in decimal, a space and the modification time
/// in octal, NUL-padded to 128 bytes, or to 1024 when that does not hold it. Nothing when not
/// even 1024 bytes hold it.
std::optional<std::string> headerBlock(const OutgoingFile& file, Check check);
/// The empty block 0 that ends a batch.
std::string endOfBatchBlock(Check check);

/// The size of the next data block for `remaining` bytes: 1024 while more than seven short
/// blocks would be needed (they would cost more on the line than one long one), else 128.
/// Checksum blocks are always short.
std::size_t dataBlockSize(std::uint64_t remaining, Check check);

struct Block {
    std::uint8_t number = 0;
    std::string data;  // 128 or 1024 bytes, padding included
};

enum class Framing { NeedMore, Bad, Whole };

struct Parsed {
    Framing framing = Framing::NeedMore;
    std::size_t length = 0;  // bytes taken from the start, with Bad or Whole
    Block block;             // with Whole
};

/// Reads the block at the start of `bytes`, whose first byte is SOH or STX: more bytes are
/// needed, or it is bad (the number and its complement disagree, or the check fails), or whole.
Parsed parseBlock(std::string_view bytes, Check check);

struct Header {
    std::string name;                   // empty: the batch ends
    std::optional<std::uint64_t> size;  // none when the sender gave none (or one out of range)
    /// Seconds since 1970, in octal after the size; none when absent, 0 (unknown), not all
    /// octal digits or out of range.
    std::optional<std::int64_t> modified;
};

/// Block 0's data. Nothing when no NUL ends the name.
std::optional<Header> parseHeader(std::string_view data);

}  // namespace drivers::protocols::ymodem
