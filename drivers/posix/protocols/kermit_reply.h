// A Kermit receiver answers each file header (F packet) with the name it stores the file under,
// and C-Kermit gives its whole path there whatever it is told, so the caller would learn the
// receiving side's folders. This filter stands between the receiving program and the line:
// it watches the sender's packets for file headers and cuts the path out of the receiver's
// answer to each, down to the name's last part, with the packet's length and block check made
// anew. Pure: bytes in, bytes out. A packet it cannot read for sure (a block check it cannot
// reproduce, a name it cannot cut cleanly) passes unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace drivers::protocols::kermit {

class ReplyNameFilter {
public:
    /// Bytes from the sender, as they come: only looked at.
    void fromSender(std::string_view bytes);
    /// Bytes from the receiving program, as they come: what goes on to the sender. The bytes of
    /// a packet not yet whole are held until it is (at most one packet's worth).
    std::string fromReceiver(std::string_view bytes);
    /// What it still holds of the receiver's, once the receiver has ended.
    std::string held();

private:
    // One direction's packets, taken apart as the bytes come.
    struct Packets {
        std::string pending;  // from a packet's mark on, not yet whole
        // Adds `bytes`; each whole packet, and each byte outside a packet, goes to `take`.
        template <typename Take>
        void feed(std::string_view bytes, Take take);
    };
    std::string answer(const std::string& packet);

    Packets fromSender_;
    Packets fromReceiver_;
    std::optional<char> fileHeaderNumber_;  // the sequence number of the last F packet
};

/// The packet with its data put in place of the old and its length and block check (of
/// `checkLength` characters: 1, 2 or 3) made anew. Pure; `packet` must be whole.
std::string withData(std::string_view packet, std::string_view data, std::size_t checkLength);
/// How many characters the packet's block check has, found by reproducing it (1, 2 or 3), or
/// 0 when none of the three fits.
std::size_t checkLengthOf(std::string_view packet);

}  // namespace drivers::protocols::kermit
