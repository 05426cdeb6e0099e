// The pure pieces of XMODEM and YMODEM (ymodem_frames.h).
#include "protocols/ymodem_frames.h"

#include <charconv>

namespace drivers::protocols::ymodem {

std::size_t framedLength(std::size_t blockSize, Check check) { return 3 + blockSize + (check == Check::Crc16 ? 2 : 1); }

namespace {

std::string checkBytes(std::string_view data, Check check) {
    if (check == Check::Checksum) return std::string(1, static_cast<char>(checksum(data)));
    const std::uint16_t crc = crc16(data);
    return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xff)};
}

}  // namespace

std::string buildBlock(std::uint8_t number, std::string_view data, std::size_t blockSize, Check check, char pad) {
    std::string block;
    block.reserve(framedLength(blockSize, check));
    block += blockSize == LongBlock ? Stx : Soh;
    block += static_cast<char>(number);
    block += static_cast<char>(~number);
    std::string padded(data.substr(0, blockSize));
    padded.resize(blockSize, pad);
    block += padded;
    block += checkBytes(padded, check);
    return block;
}

std::optional<std::string> headerBlock(const OutgoingFile& file, Check check) {
    std::string data = file.name;
    data += '\0';
    data += std::to_string(file.size);
    char octal[24];
    const auto [end, error] = std::to_chars(octal, octal + sizeof octal,
        static_cast<std::uint64_t>(file.modifiedSeconds < 0 ? 0 : file.modifiedSeconds), 8);
    data += ' ';
    data.append(octal, end);
    // A NUL must still end the fields for the receiver to find their end.
    if (data.size() >= LongBlock) return std::nullopt;
    return buildBlock(0, data, data.size() < ShortBlock ? ShortBlock : LongBlock, check, '\0');
}

std::string endOfBatchBlock(Check check) { return buildBlock(0, "", ShortBlock, check, '\0'); }

std::size_t dataBlockSize(std::uint64_t remaining, Check check) {
    if (check == Check::Checksum) return ShortBlock;
    return remaining > 7 * ShortBlock ? LongBlock : ShortBlock;
}

Parsed parseBlock(std::string_view bytes, Check check) {
    const std::size_t blockSize = bytes.front() == Stx ? LongBlock : ShortBlock;
    const std::size_t length = framedLength(blockSize, check);
    if (bytes.size() < length) return {};
    Parsed parsed{Framing::Bad, length, {}};
    const auto number = static_cast<std::uint8_t>(bytes[1]);
    if (static_cast<std::uint8_t>(~number) != static_cast<std::uint8_t>(bytes[2])) return parsed;
    const std::string_view data = bytes.substr(3, blockSize);
    if (checkBytes(data, check) != bytes.substr(3 + blockSize, length - 3 - blockSize)) return parsed;
    parsed.framing = Framing::Whole;
    parsed.block = Block{number, std::string(data)};
    return parsed;
}

std::optional<Header> parseHeader(std::string_view data) {
    const std::size_t nameEnd = data.find('\0');
    if (nameEnd == std::string_view::npos) return std::nullopt;
    Header header{std::string(data.substr(0, nameEnd)), std::nullopt, std::nullopt};
    // The size runs from after the name's NUL to a space or NUL; a field that is not all
    // digits, or too big, is no size at all.
    const std::string_view ends(" \0", 2);
    std::string_view rest = data.substr(nameEnd + 1);
    const std::string_view field = rest.substr(0, rest.find_first_of(ends));
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), size, 10);
    if (!field.empty() && error == std::errc{} && end == field.data() + field.size()) header.size = size;
    // The date follows the size after one space; a date of 0 says it is unknown.
    if (!header.size || field.size() >= rest.size() || rest[field.size()] != ' ') return header;
    rest = rest.substr(field.size() + 1);
    const std::string_view dateField = rest.substr(0, rest.find_first_of(ends));
    std::int64_t modified = 0;
    const auto [dateEnd, dateError] =
        std::from_chars(dateField.data(), dateField.data() + dateField.size(), modified, 8);
    if (!dateField.empty() && dateError == std::errc{} && dateEnd == dateField.data() + dateField.size() &&
        modified > 0)
        header.modified = modified;
    return header;
}

}  // namespace drivers::protocols::ymodem
