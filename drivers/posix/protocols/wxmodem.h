// WXmodem, the windowed XMODEM of "Xmodem, CRC Xmodem, Wxmodem File Transfer Protocols"
// (Peter Boswell, 1986): one file, no name, 128-byte blocks with CRC, up to four of them on the
// line before an acknowledgement, each after a SYN lead-in and with DLE escaping, answered by
// ACK or NAK and the low two bits of a block's number. The byte level is wxmodem_frames.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "protocols/engine.h"
#include "protocols/wxmodem_frames.h"

namespace drivers::protocols {

/// The protocol's timers and bounds.
namespace wxmodem {
inline constexpr std::chrono::seconds StartInterval{3};     // between the receiver's Ws
inline constexpr unsigned StartTries = 20;                  // a minute of Ws
inline constexpr std::chrono::seconds StartWait{60};        // the sender's wait for a W
inline constexpr std::chrono::seconds Timeout{15};          // for a character, an ACK or NAK
inline constexpr std::chrono::seconds XoffWait{10};         // for an X-On
inline constexpr unsigned MaxRetries = 10;                  // timeouts or NAKs in a row
inline constexpr unsigned MaxFruitless = 40;                // packets in a row that bring nothing new
inline constexpr std::size_t MaxStray = 2 * LongestPacket;  // bytes without a packet: an error
/// The longest either side goes without the file moving on (a block acknowledged, a new block
/// stored), from its start or the last time it did; whatever the far end sends meanwhile.
inline constexpr std::chrono::seconds StallLimit{90};
/// What the sender takes from a far end that is not answering: bytes that are no answer, and
/// answers that name no block out, since the window last moved.
inline constexpr std::size_t MaxNoise = LongestPacket;
inline constexpr unsigned MaxStrayAnswers = 4 * Window;
}  // namespace wxmodem

/// Sends the source's first file.
class WxmodemSender : public Engine {
public:
    /// `window`: the blocks on the line before an answer; WXmodem's is four, one makes it wait
    /// for each block's answer as XMODEM does (to measure what the window brings).
    explicit WxmodemSender(FileSource& source, std::size_t window = wxmodem::Window)
        : source_(source), windowSize_(window) {}
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { WaitingForStart, Sending, EndSent, Done };
    void take(char byte, TimePoint now, Step& step);
    void answered(char kind, unsigned bits, TimePoint now, Step& step);
    bool acknowledged(unsigned bits, TimePoint now);
    bool refused(unsigned bits, TimePoint now, Step& step);
    void noise(Step& step);
    void strayAnswer(Step& step);
    void pump(TimePoint now, Step& step);
    bool readBlock(Step& step);
    void setback(Step& step, const std::string& why);
    void finish(Step& step, bool whole, const std::string& reason);
    Step answer(Step step) const;

    FileSource& source_;
    std::size_t windowSize_;
    State state_ = State::WaitingForStart;
    std::deque<std::string> window_;  // the packets not yet acknowledged, oldest first
    std::uint8_t base_ = 1;           // the number of the oldest
    std::size_t nextToSend_ = 0;      // in window_
    std::size_t sent_ = 0;            // of window_, those sent at least once
    std::uint64_t offset_ = 0;
    bool endOfData_ = false;
    char pending_ = 0;                // ACK or NAK waiting for its number
    bool pendingAfterNoise_ = false;  // ... and noise came just before it
    bool lastWasNoise_ = false;
    bool noiseSeen_ = false;  // since the receiver's W: a bare ACK no longer ends the file
    std::size_t noise_ = 0;   // bytes that were no answer, since the window last moved
    unsigned strayAnswers_ = 0;
    bool lastWasCan_ = false;
    std::optional<TimePoint> deadline_;     // for an answer
    std::optional<TimePoint> pausedUntil_;  // after an X-Off
    TimePoint stallAt_{};
    unsigned retries_ = 0;
};

/// Receives one file into the sink, under the name it is given.
class WxmodemReceiver : public Engine {
public:
    WxmodemReceiver(FileSink& sink, std::string name) : sink_(sink), name_(std::move(name)) {}
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    void take(const wxmodem::Found& found, TimePoint now, Step& step);
    void packet(const wxmodem::Found& found, TimePoint now, Step& step);
    void reject(Step& step, bool again);
    void fruitless(Step& step, const std::string& why);
    void finish(Step& step, bool whole, const std::string& reason);
    Step answer(Step step) const;

    FileSink& sink_;
    std::string name_;
    wxmodem::PacketReader reader_;
    bool started_ = false;  // a packet has come
    bool finished_ = false;
    std::uint8_t expected_ = 1;
    std::uint64_t blocks_ = 0;  // received whole
    bool nakSent_ = false;      // for the expected block, since it last came bad
    unsigned tries_ = 0;        // Ws sent, or timeouts in a row
    unsigned fruitless_ = 0;
    TimePoint deadline_{};
    TimePoint stallAt_{};
};

}  // namespace drivers::protocols
