// Mending the Kermit packets between the line and kermit.
#include "protocols/kermit_filter.h"

#include <cstdint>

namespace drivers::protocols::kermit {
namespace {

constexpr char Mark = 0x01;  // SOH begins every packet
constexpr std::size_t LongestPacket = 9024 + 16;
constexpr std::size_t LongestNormal = 94;  // the most a normal packet's length character says
// C-Kermit's over-long normal packets: its length character is DEL or 0x80.
constexpr std::size_t LongestOverLong = LongestNormal + 2;

char toChar(std::size_t value) { return static_cast<char>(value + 32); }
std::size_t unChar(char byte) { return static_cast<std::size_t>(static_cast<unsigned char>(byte)) - 32; }
bool isLengthChar(char byte) { return byte >= 32 && byte <= 126; }
bool isOverLong(std::string_view packet) {
    const std::size_t length = unChar(packet[1]);
    return length > LongestNormal && length <= LongestOverLong;
}

// The whole packet's length, from its mark: 0 while it is not known yet, npos when what begins
// with the mark is no packet.
std::size_t packetLength(std::string_view bytes) {
    if (bytes.size() < 2) return 0;
    if (isOverLong(bytes)) return 2 + unChar(bytes[1]);
    if (!isLengthChar(bytes[1])) return std::string_view::npos;
    const std::size_t length = unChar(bytes[1]);
    if (length >= 3) return 2 + length;
    if (length != 0) return std::string_view::npos;
    // A long packet: MARK LEN SEQ TYPE LENX1 LENX2 HCHECK, then data and check.
    if (bytes.size() < 7) return 0;
    if (!isLengthChar(bytes[4]) || !isLengthChar(bytes[5])) return std::string_view::npos;
    return 7 + 95 * unChar(bytes[4]) + unChar(bytes[5]);
}

bool isLong(std::string_view packet) { return unChar(packet[1]) == 0; }
std::size_t headerLength(std::string_view packet) { return isLong(packet) ? 7 : 4; }

// The data with everything up to the last '/' of the name it encodes cut off, or nothing when
// it holds none it can cut at cleanly: each token is a character, optionally behind the
// control prefix '#', the 8-bit prefix '&' or a repeat ('~' and a count); only a '/' that is a
// token of its own is a place to cut.
std::optional<std::string> lastPart(std::string_view data) {
    std::optional<std::size_t> cut;
    for (std::size_t i = 0; i < data.size();) {
        std::size_t token = i;
        if (data[token] == '~' && token + 1 < data.size()) token += 2;  // a repeat and its count
        if (token < data.size() && data[token] == '&') ++token;
        if (token < data.size() && data[token] == '#') ++token;
        if (token >= data.size()) return std::nullopt;  // a prefix with nothing after it
        if (token == i && data[i] == '/') cut = i + 1;
        i = token + 1;
    }
    if (!cut || *cut == data.size()) return std::nullopt;
    return std::string(data.substr(*cut));
}

}  // namespace

std::string blockCheck(std::string_view bytes, std::size_t length) {
    if (length == 3) {
        std::uint32_t crc = 0;
        for (const char byte : bytes) {
            const auto c = static_cast<std::uint32_t>(static_cast<unsigned char>(byte));
            std::uint32_t q = (crc ^ c) & 017;
            crc = (crc >> 4) ^ (q * 010201);
            q = (crc ^ (c >> 4)) & 017;
            crc = (crc >> 4) ^ (q * 010201);
        }
        return {toChar((crc >> 12) & 0x0F), toChar((crc >> 6) & 0x3F), toChar(crc & 0x3F)};
    }
    std::uint32_t sum = 0;
    for (const char byte : bytes) sum += static_cast<unsigned char>(byte);
    if (length == 2) return {toChar((sum >> 6) & 0x3F), toChar(sum & 0x3F)};
    return {toChar((sum + ((sum & 0xC0) >> 6)) & 0x3F)};
}

template <typename Take>
void PacketFilter::Packets::feed(std::string_view bytes, Take take) {
    for (const char byte : bytes) {
        if (pending.empty() && byte != Mark) {
            take(std::string(1, byte));
            continue;
        }
        if (byte == Mark && !pending.empty()) {
            take(pending);  // a mark within a packet: what came before was none
            pending.clear();
        }
        pending += byte;
        const std::size_t length = packetLength(pending);
        if (length == std::string_view::npos || pending.size() > LongestPacket) {
            take(pending);
            pending.clear();
        } else if (length != 0 && pending.size() == length) {
            take(pending);
            pending.clear();
        }
    }
}

std::size_t checkLengthOf(std::string_view packet) {
    const std::size_t header = headerLength(packet);
    // The longest first: a shorter check matches by chance more often.
    for (const std::size_t length : {std::size_t{3}, std::size_t{2}, std::size_t{1}}) {
        if (packet.size() < header + length) continue;
        const std::size_t end = packet.size() - length;
        if (blockCheck(packet.substr(1, end - 1), length) == packet.substr(end)) return length;
    }
    return 0;
}

std::string withData(std::string_view packet, std::string_view data, std::size_t checkLength) {
    std::string rebuilt(1, Mark);
    if (isLong(packet) || 2 + data.size() + checkLength > LongestNormal) {
        const std::size_t extended = data.size() + checkLength;
        std::string header{toChar(0), packet[2], packet[3], toChar(extended / 95), toChar(extended % 95)};
        header += blockCheck(header, 1);
        rebuilt += header;
    } else {
        rebuilt += {toChar(2 + data.size() + checkLength), packet[2], packet[3]};
    }
    rebuilt += data;
    rebuilt += blockCheck(std::string_view(rebuilt).substr(1), checkLength);
    return rebuilt;
}

std::string PacketFilter::Packets::release() {
    std::string bytes = std::move(pending);
    pending.clear();
    return bytes;
}

std::string PacketFilter::fromFarEnd(std::string_view bytes) {
    std::string out;
    fromFarEnd_.feed(bytes, [&](const std::string& piece) { out += farEndPiece(piece); });
    return out;
}

std::string PacketFilter::fromProgram(std::string_view bytes) {
    std::string out;
    fromProgram_.feed(bytes, [&](const std::string& piece) { out += programPiece(piece); });
    return out;
}

namespace {

bool isWholePacket(const std::string& piece) {
    return piece.size() >= 5 && piece[0] == Mark && packetLength(piece) == piece.size();
}

// A whole packet's data field, between its header and its block check.
std::string_view dataOf(std::string_view packet, std::size_t checkLength) {
    const std::size_t header = headerLength(packet);
    return packet.substr(header, packet.size() - checkLength - header);
}

// The packet in the extended form if it is one of C-Kermit's over-long normal ones whose block
// check holds; else as it is.
std::string mended(const std::string& packet) {
    if (!isOverLong(packet)) return packet;
    const std::size_t checkLength = checkLengthOf(packet);
    if (checkLength == 0) return packet;
    return withData(packet, dataOf(packet, checkLength), checkLength);
}

}  // namespace

// The far end's packets go on mended; its file headers are noted for the answers to them.
std::string PacketFilter::farEndPiece(const std::string& piece) {
    if (!isWholePacket(piece)) return piece;
    if (piece[3] == 'F') fileHeaderNumber_ = piece[2];
    else if (piece[3] == 'S') fileHeaderNumber_.reset();
    return mended(piece);
}

// Kermit's packets go on mended; on a receive its answer to the last file header with its name
// cut to the last part.
std::string PacketFilter::programPiece(const std::string& piece) {
    if (!isWholePacket(piece)) return piece;
    if (!receiving_ || piece[3] != 'Y' || fileHeaderNumber_ != piece[2]) return mended(piece);
    const std::size_t checkLength = checkLengthOf(piece);
    if (checkLength == 0) return piece;
    const std::optional<std::string> name = lastPart(dataOf(piece, checkLength));
    if (!name) return mended(piece);
    fileHeaderNumber_.reset();
    return withData(piece, *name, checkLength);
}

}  // namespace drivers::protocols::kermit
