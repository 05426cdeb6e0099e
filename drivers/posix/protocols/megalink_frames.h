// MEGAlink's pieces on the wire, as MEGALINK.TXT ("MEGAlink, A File Transfer Protocol",
// P&M Software, 1987) and the encyclopedia summaries of it describe them: XMODEM blocks
// checked by a CRC-16, a header block 0 in the "link" format that TeLink and SEAlink share
// (the file's size, date and name), data blocks of 512 bytes, DLE, XON and XOFF sent as DLE
// and the byte XOR 64 so that networks which eat flow control pass them, and the answers
// "ACK n" and "NAK n" with the block's number as one binary byte. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocols/check_values.h"

namespace drivers::protocols::megalink {

using namespace ascii;
using protocols::crc16;

inline constexpr char CrcPoll = 'C';
inline constexpr std::size_t HeaderData = 128;
inline constexpr std::size_t BlockData = 512;

/// DLE, XON and XOFF become DLE and the byte XOR 64; every other byte stays.
std::string escape(std::string_view bytes);

/// SOH 0 FF, block 0's 128 bytes, CRC; everything after the SOH escaped.
std::string buildHeaderBlock(std::string_view headerData);
/// STX, number, complement, 512 bytes of data (a short block padded with SUB), CRC; everything
/// after the STX escaped.
std::string buildDataBlock(std::uint8_t number, std::string_view data);

/// "ACK n" or "NAK n": the kind, then the number, escaped.
std::string answer(char kind, std::uint8_t number);

/// What the receiver reads from the line.
struct Frame {
    enum class Kind { Header, Data, Bad, End, Cancel } kind = Kind::Bad;
    std::uint8_t number = 0;
    std::string data;  // 128 bytes for a header, 512 for a data block
    char lead = 0;     // SOH or STX for a block, good or bad
};

/// Finds frames in the bytes from the line: blocks from their SOH or STX (unescaped, number
/// and complement matched, CRC checked), EOT between blocks, and two CANs in a row between
/// blocks. Bytes between frames that start nothing are skipped. Its memory is one block.
class FrameReader {
public:
    std::optional<Frame> take(char byte);

private:
    std::optional<Frame> idle(char byte);
    char lead_ = 0;  // SOH or STX while a block is read
    bool escaped_ = false;
    int cancels_ = 0;
    std::string body_;  // number, complement, data and CRC, unescaped
};

}  // namespace drivers::protocols::megalink
