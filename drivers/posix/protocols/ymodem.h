// YMODEM batch transfers, as DSZ's "sb -k" sends and "rb -g" receives them: block 0 names
// each file, the data goes in 1K blocks checked with CRC-16, EOT ends a file and an empty
// block 0 the batch. The receiver chooses how: 'G' streams (YMODEM-G: no answer per block,
// any error cancels), 'C' waits for an ACK after every block and resends on NAK, NAK does the
// same with XMODEM's checksum and 128-byte blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "protocols/engine.h"
#include "protocols/ymodem_frames.h"

namespace drivers::protocols {

namespace ymodem {

/// The protocol's own timers and limits.
inline constexpr std::chrono::seconds AnswerTime{10};      // for a block, or an answer to one
inline constexpr std::chrono::seconds AskEvery{3};         // the receiver asks again for a file
inline constexpr unsigned AsksForAFile = 20;               // so a silent sender is given a minute
inline constexpr unsigned AsksForData = 4;                 // G after block 0, so a file's data is given 12 s
inline constexpr std::chrono::seconds FirstAnswer{60};     // the sender waits for the receiver
inline constexpr unsigned Retries = 10;                    // per block, then the transfer ends
inline constexpr std::chrono::seconds QuietAfterError{1};  // the receiver lets a bad block end
/// The receiver gives up when no block 0, data block or EOT has come whole for this long (and
/// twice a long block's time on the line).
inline constexpr std::chrono::seconds NoProgress{60};
inline constexpr int CancelLength = 8;  // CANs sent to cancel

/// The time `bytes` take on a line of `bitsPerSecond` at ten bits a byte.
std::chrono::nanoseconds lineTime(std::size_t bytes, unsigned bitsPerSecond);

}  // namespace ymodem

class YmodemSender : public Engine {
public:
    /// `bitsPerSecond` is the line's speed, 0 when unknown: the wait for an answer includes the
    /// block's time on it (at 2400 when unknown). It paces nothing: streaming sends a block each
    /// time the line can take more (lineReady).
    YmodemSender(FileSource& source, unsigned bitsPerSecond);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step lineReady(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State {
        AwaitFirst,
        AwaitHeaderAsk,
        AwaitHeaderAck,
        AwaitDataAsk,
        AwaitBlockAck,
        Streaming,
        AwaitEotAck,
        AwaitEndAck,
        Done
    };
    enum class Mode { Checksum, Crc, Streaming };

    bool take(char byte, TimePoint now);        // true: something was sent in answer
    bool takeAnswer(char byte, TimePoint now);  // to a block, an EOT or the end of the batch
    void timeout(TimePoint now);
    void nextFile(TimePoint now);
    void startData(TimePoint now);
    void sendBlock(TimePoint now);
    void stream(TimePoint now);
    void sendEot(TimePoint now, std::size_t ahead = 0);
    void resend(TimePoint now, const std::string& why);
    void send(const std::string& bytes, TimePoint now, State awaiting, std::size_t ahead = 0);
    std::optional<std::string> nextBlock();
    bool isAsk(char byte) const;
    void fileEnded(bool whole, const std::string& reason);
    void cancel(const std::string& reason);
    void finish(bool succeeded, const std::string& failure);
    Step step();

    FileSource& source_;
    unsigned timerBitsPerSecond_;
    State state_ = State::AwaitFirst;
    Mode mode_ = Mode::Crc;
    ymodem::Check check_ = ymodem::Check::Crc16;
    std::optional<OutgoingFile> file_;
    std::uint64_t offset_ = 0;   // of the block in hand
    std::size_t blockData_ = 0;  // its data bytes (without padding)
    std::uint8_t number_ = 1;    // its number
    std::string lastSent_;       // what a NAK or a timeout sends again
    unsigned retries_ = 0;
    bool canSeen_ = false;
    bool noise_ = false;  // since the last thing sent, a byte that is no answer came
    bool allWhole_ = true;
    std::optional<TimePoint> deadline_;
    std::string out_;
    Step result_;
};

class YmodemReceiver : public Engine {
public:
    enum class Mode { Checksum, Crc, Streaming };
    /// `bitsPerSecond` as for the sender: a block's time on the line is allowed for it.
    YmodemReceiver(FileSink& sink, Mode mode, unsigned bitsPerSecond);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { AwaitHeader, AwaitData, InFile, Done };

    void consume(TimePoint now);  // takes what it can of pending_
    void takeBlock(const ymodem::Block& block, TimePoint now);
    void takeHeader(const ymodem::Block& block, TimePoint now);
    void takeData(const ymodem::Block& block, TimePoint now);
    bool takeEot(TimePoint now);  // true: the rest of what came with it is stale
    void badBlock(TimePoint now, const std::string& reason);
    void endPurge(TimePoint now);
    bool counted(const std::string& reason);  // false: too many errors, the transfer cancelled
    void timeout(TimePoint now);
    char askByte() const;
    void ask(TimePoint now);
    void askForData(TimePoint now);  // G, again, after a streaming block 0
    void progressed(TimePoint now);  // something came whole: the give-up time moves on
    bool hopeless(TimePoint now);    // true: nothing came whole for too long, cancelled
    void answer(char byte, TimePoint now);
    void fileEnded(bool whole, const std::string& reason);
    void cancel(const std::string& reason);
    void finish(bool succeeded, const std::string& failure);
    Step step();

    FileSink& sink_;
    Mode mode_;
    ymodem::Check check_;
    unsigned bitsPerSecond_;
    State state_ = State::AwaitHeader;
    std::string pending_;    // the start of a block still arriving
    bool anyBlock_ = false;  // before the first block no NAK is sent: it would ask for checksums
    bool fileOpen_ = false;
    std::optional<std::uint64_t> size_;
    std::uint64_t written_ = 0;
    std::uint8_t expected_ = 1;
    bool eotRefused_ = false;
    bool canSeen_ = false;
    bool purging_ = false;
    std::string purgeReason_;
    TimePoint purgeEnds_{};
    std::optional<TimePoint> blockBegan_;
    unsigned asks_ = 0;
    unsigned errors_ = 0;
    TimePoint giveUpAt_{};
    bool allWhole_ = true;
    std::optional<TimePoint> deadline_;
    std::string out_;
    Step result_;
};

}  // namespace drivers::protocols
