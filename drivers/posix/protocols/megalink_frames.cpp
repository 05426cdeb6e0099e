// MEGAlink's blocks, answers and frame reader (megalink_frames.h).
#include "protocols/megalink_frames.h"

#include "protocols/sealink_frames.h"

namespace drivers::protocols::megalink {
namespace {

bool mustEscape(char byte) { return byte == Dle || byte == Xon || byte == Xoff; }

std::string block(char lead, std::uint8_t number, std::string_view data, std::size_t size) {
    std::string body;
    body += static_cast<char>(number);
    body += static_cast<char>(~number);
    body += data.substr(0, size);
    body.append(size - std::min(size, data.size()), Sub);
    const std::uint16_t crc = crc16(std::string_view(body).substr(2));
    body += static_cast<char>(crc >> 8);
    body += static_cast<char>(crc & 0xFF);
    return lead + escape(body);
}

}  // namespace

// The same CRC as SEAlink's: one home for it.

std::string escape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32);
    for (const char byte : bytes) {
        if (mustEscape(byte)) {
            out += Dle;
            out += static_cast<char>(byte ^ 0x40);
        } else {
            out += byte;
        }
    }
    return out;
}

std::string buildHeaderBlock(std::string_view headerData) { return block(Soh, 0, headerData, HeaderData); }

std::string buildDataBlock(std::uint8_t number, std::string_view data) { return block(Stx, number, data, BlockData); }

std::string answer(char kind, std::uint8_t number) { return kind + escape(std::string(1, static_cast<char>(number))); }

std::optional<Frame> FrameReader::idle(char byte) {
    if (byte == Can) {
        if (++cancels_ >= 2) return Frame{Frame::Kind::Cancel, 0, {}, 0};
        return std::nullopt;
    }
    cancels_ = 0;
    if (byte == Eot) return Frame{Frame::Kind::End, 0, {}, 0};
    if (byte == Soh || byte == Stx) {
        lead_ = byte;
        escaped_ = false;
        body_.clear();
    }
    return std::nullopt;
}

std::optional<Frame> FrameReader::take(char byte) {
    if (lead_ == 0) return idle(byte);
    if (!escaped_ && byte == Dle) {
        escaped_ = true;
        return std::nullopt;
    }
    body_ += escaped_ ? static_cast<char>(byte ^ 0x40) : byte;
    escaped_ = false;
    if (body_.size() == 2 && static_cast<std::uint8_t>(body_[1]) != static_cast<std::uint8_t>(~body_[0])) {
        // A false start (a lost byte, or an SOH or STX that noise made): the two bytes after
        // it may begin the real block.
        const std::string again = body_;
        lead_ = 0;
        std::optional<Frame> found;
        for (const char c : again) {
            if (!found) found = take(c);
        }
        return found;
    }
    const std::size_t size = lead_ == Soh ? HeaderData : BlockData;
    if (body_.size() < size + 4) return std::nullopt;
    const Frame::Kind kind = lead_ == Soh ? Frame::Kind::Header : Frame::Kind::Data;
    const std::string_view data = std::string_view(body_).substr(2, size);
    const std::uint16_t crc = crc16(data);
    const bool sound = static_cast<std::uint8_t>(body_[size + 2]) == (crc >> 8) &&
                       static_cast<std::uint8_t>(body_[size + 3]) == (crc & 0xFF);
    const char lead = lead_;
    lead_ = 0;
    if (!sound) return Frame{Frame::Kind::Bad, static_cast<std::uint8_t>(body_[0]), {}, lead};
    return Frame{kind, static_cast<std::uint8_t>(body_[0]), std::string(data), lead};
}

}  // namespace drivers::protocols::megalink
