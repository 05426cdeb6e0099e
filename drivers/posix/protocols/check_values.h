// The check values and control codes that the XMODEM family of protocols shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drivers::protocols {

/// CRC-16 with the CCITT polynomial 0x1021, most significant bit first, starting from
/// `initial`: 0 gives XMODEM's CRC (and YMODEM's, SEAlink's, WXmodem's), 0xFFFF B Plus's.
std::uint16_t crc16(std::string_view bytes, std::uint16_t initial = 0);

/// XMODEM's checksum: the sum of the bytes, modulo 256.
std::uint8_t checksum(std::string_view bytes);

/// The ASCII control codes the protocols send, by their names.
namespace ascii {
inline constexpr char Soh = 0x01;
inline constexpr char Stx = 0x02;
inline constexpr char Etx = 0x03;
inline constexpr char Eot = 0x04;
inline constexpr char Enq = 0x05;
inline constexpr char Ack = 0x06;
inline constexpr char Dle = 0x10;
inline constexpr char Xon = 0x11;
inline constexpr char Xoff = 0x13;
inline constexpr char Nak = 0x15;
inline constexpr char Syn = 0x16;
inline constexpr char Can = 0x18;
inline constexpr char Sub = 0x1A;
}  // namespace ascii

/// The family's cancel: `count` CANs in a row (each protocol says how many it sends); two in a
/// row are what a far end takes as a cancel.
inline std::string cancelSequence(std::size_t count) { return std::string(count, ascii::Can); }

}  // namespace drivers::protocols
