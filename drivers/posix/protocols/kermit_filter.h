// The Kermit packets between the line and kermit, mended where kermit gets them wrong. Pure:
// bytes in, bytes out. A packet it cannot read for sure (a block check it cannot reproduce, a
// name it cannot cut cleanly) passes unchanged, so nothing damaged is ever made to look whole.
//
// Two mends:
// - Lengths: C-Kermit builds a packet whose data is two characters short of needing the
//   extended length with a length character past '~' (DEL, or 0x80), which no Kermit reads,
//   C-Kermit included: the file whose last packet falls there never arrives, and its sender
//   repeats that packet until it gives up. Such a packet, from either end, goes on in the
//   extended form with the same sequence number, type and data.
// - Paths: a Kermit receiver answers each file header (F packet) with the name it stores the
//   file under, and C-Kermit gives its whole path there whatever it is told, so the caller
//   would learn the receiving side's folders. On a receive the path is cut out of the answer
//   to each file header, down to the name's last part.
// A mended packet gets its length and block check made anew.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace drivers::protocols::kermit {

class PacketFilter {
public:
    /// `receiving`: kermit receives here, so its answers to file headers lose their paths.
    explicit PacketFilter(bool receiving) : receiving_(receiving) {}

    /// Bytes from the far end, as they come: what goes on to kermit. The bytes of a packet not
    /// yet whole are held until it is (at most one packet's worth); the rest goes on at once.
    std::string fromFarEnd(std::string_view bytes);
    /// Bytes from kermit, as they come: what goes on to the far end, held alike.
    std::string fromProgram(std::string_view bytes);
    /// What it still holds of the far end's, once the line has ended.
    std::string heldFromFarEnd() { return fromFarEnd_.release(); }
    /// What it still holds of kermit's, once kermit has let go of its end.
    std::string heldFromProgram() { return fromProgram_.release(); }

private:
    // One direction's packets, taken apart as the bytes come.
    struct Packets {
        std::string pending;  // from a packet's mark on, not yet whole
        // Adds `bytes`; each whole packet, and each byte outside a packet, goes to `take`.
        template <typename Take>
        void feed(std::string_view bytes, Take take);
        std::string release();
    };
    std::string farEndPiece(const std::string& piece);
    std::string programPiece(const std::string& piece);

    bool receiving_;
    Packets fromFarEnd_;
    Packets fromProgram_;
    std::optional<char> fileHeaderNumber_;  // the sequence number of the far end's last F packet
};

/// The packet with its data put in place of the old and its length and block check (of
/// `checkLength` characters: 1, 2 or 3) made anew, in the extended form where it was in it or
/// where the data needs it. Pure; `packet` must be whole.
std::string withData(std::string_view packet, std::string_view data, std::size_t checkLength);
/// The block check of `bytes` (a packet from its length character to its data's end) in
/// `length` characters: 1 and 2 the sums, 3 the CRC.
std::string blockCheck(std::string_view bytes, std::size_t length);
/// How many characters the packet's block check has, found by reproducing it (1, 2 or 3), or
/// 0 when none of the three fits.
std::size_t checkLengthOf(std::string_view packet);

}  // namespace drivers::protocols::kermit
