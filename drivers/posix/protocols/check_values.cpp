// CRC-16 and the additive checksum.
#include "protocols/check_values.h"

#include <array>

namespace drivers::protocols {

namespace {

// The CRC of each byte from 0, so a byte costs one look-up instead of eight shifts.
constexpr std::array<std::uint16_t, 256> crcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        table[byte] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> CrcTable = crcTable();

}  // namespace

std::uint16_t crc16(std::string_view bytes, std::uint16_t initial) {
    unsigned crc = initial;
    for (const char byte : bytes)
        crc = ((crc << 8) & 0xFFFF) ^ CrcTable[((crc >> 8) ^ static_cast<unsigned char>(byte)) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}

std::uint8_t checksum(std::string_view bytes) {
    unsigned sum = 0;
    for (const char byte : bytes) sum += static_cast<unsigned char>(byte);
    return static_cast<std::uint8_t>(sum);
}

}  // namespace drivers::protocols
