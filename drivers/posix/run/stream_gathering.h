// Reading a stream in fewer, larger pieces. A peer that streams writes a piece at a time (sz:
// each data subpacket of 1 KB; a fast line: each segment), and each would be a wake-up, a read
// and a write of the driver's own. Once a peer streams (StreamPieces reads in a row of at
// least StreamPiece bytes), its end is left unread for GatherFor after each read that caught
// up, so that what it writes meanwhile is taken in one read. What was read goes on at once;
// anything going the other way ends the moment, so a peer that waits for an answer after each
// piece (YMODEM's blocks) gets its next piece read as soon as it is written.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace drivers {

class StreamGathering {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds GatherFor{200};
    static constexpr std::size_t StreamPiece = 1024;
    static constexpr unsigned StreamPieces = 16;

    /// A read of `length` bytes that took all there was (`caughtUp`); `allowed`: a moment may
    /// begin (the peer is not ending or being stopped).
    void read(std::size_t length, bool caughtUp, bool allowed, Clock::time_point now) {
        piecesInRow_ = length >= StreamPiece ? piecesInRow_ + 1 : 0;
        if (piecesInRow_ >= StreamPieces && caughtUp && allowed) until_ = now + GatherFor;
    }
    /// The moment ends now (bytes went the other way, and what the peer says next may answer
    /// them; or the peer ends); a stream that goes on gathers again after its next read.
    void stop() { until_.reset(); }

    bool gathering(Clock::time_point now) const { return until_ && now < *until_; }
    /// When the moment ends, for the loop's wait.
    std::optional<Clock::time_point> until() const { return until_; }

private:
    unsigned piecesInRow_ = 0;
    std::optional<Clock::time_point> until_;
};

}  // namespace drivers
