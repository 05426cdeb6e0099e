// JMODEM's sender and receiver (blocks and compression in jmodem_frames.h): after a NAK from
// the receiver is answered with an ACK, the sender sends one block at a time and waits for
// ACK (next block) or NAK (the same again); its blocks start at 512 data bytes, grow by 512 up
// to 8192 after each block that went through at once and halve, down to 64, after one that
// needed retries. The block holding the file's last byte says so. In a batch (Jmodem Batch)
// each file is preceded by a header block with its name and size, and an empty header ends
// the batch; block numbers run on through the whole batch.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "protocols/engine.h"
#include "protocols/jmodem_frames.h"

namespace drivers::protocols {

namespace jmodem {
/// How long a sender waits for the receiver's first NAK, and a receiver sends them.
inline constexpr std::chrono::seconds SyncLimit{60};
/// A receiver repeats its NAK this often while nothing has come: a sender that opens the line
/// late throws away what came before, and would otherwise wait for its own timer.
inline constexpr std::chrono::seconds NakEvery{3};
/// A receiver's silence, beyond the time the longest block it may get next takes, counted from
/// when it asked for the block, before it asks again.
inline constexpr std::chrono::seconds Quiet{5};
/// A sender waits for the answer its block's own time, then the receiver's longest silence,
/// then this: the receiver's NAK comes first, so that no block travels twice, which would
/// draw two ACKs where the sender can tell them from no other.
inline constexpr std::chrono::seconds SenderSpare{5};
/// The least time one block may take, its tries together, before either side gives up; more
/// when the line's pace makes a block's tries take longer.
inline constexpr std::chrono::seconds BlockLimit{60};
/// Between the sender's ACK of the handshake and its first block.
inline constexpr std::chrono::milliseconds Settle{300};
inline constexpr unsigned MaxTries = 10;
inline constexpr unsigned CancelCount = 6;  // CANs sent when a side gives up
/// Blocks at least this long on the line tell the line's pace.
inline constexpr std::size_t PaceFrom = 256;
}  // namespace jmodem

/// How long bytes take on the line, with a quarter to spare: at the speed given, or at the pace
/// the last block that went through showed (its bytes over the time from asking for it to
/// having its answer), whichever is slower; 2400 bit/s while neither is known. Only whole
/// blocks that checked set the pace, so nothing a stranger sends without moving the file
/// lengthens a wait.
class JmodemPace {
public:
    explicit JmodemPace(unsigned bitsPerSecond) : given_(bitsPerSecond) {}
    std::chrono::milliseconds time(std::size_t bytes) const;
    void measured(std::size_t bytes, std::chrono::nanoseconds took);

private:
    unsigned given_;
    double bytesPerSecond_ = 0;  // measured; 0 until a block has gone through
};

struct JmodemOptions {
    bool batch = false;
    /// The line's speed, for how long a block takes; 0: not known, 2400 is assumed.
    unsigned bitsPerSecond = 0;
    /// A single file's name for the sink (no name travels without a batch).
    std::string receiveName;
};

class JmodemSender : public Engine {
public:
    JmodemSender(FileSource& source, JmodemOptions options);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { Syncing, Settling, Waiting, Done };
    Step sendCurrent(TimePoint now);
    std::chrono::milliseconds tryTime() const;
    Step advance(TimePoint now);
    Step nextFile(TimePoint now);
    Step retry(TimePoint now, const std::string& why);
    Step fail(const std::string& reason, bool cancel);
    bool prepareDataBlock();

    FileSource& source_;
    JmodemOptions options_;
    State state_ = State::Syncing;
    std::optional<OutgoingFile> file_;
    std::uint64_t offset_ = 0;   // of the current block's data in the file
    std::size_t blockData_ = 0;  // data bytes the current block carries
    std::size_t size_ = 0;       // data bytes the next block takes
    std::string block_;          // the block on the line
    bool final_ = false;         // the block whose ACK ends the transfer
    bool endsFile_ = false;      // the block whose ACK ends the file
    unsigned char number_ = 0;
    unsigned tries_ = 0;
    bool anyFailed_ = false;
    std::size_t largestData_ = 0;  // data bytes of the longest block sent yet
    std::size_t heard_ = 0;        // bytes heard since the block went out
    TimePoint sentAt_{};           // the current try of the block
    TimePoint blockSince_{};       // its first try
    JmodemPace pace_;
    TimePoint deadline_{};
};

class JmodemReceiver : public Engine {
public:
    JmodemReceiver(FileSink& sink, JmodemOptions options);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { Syncing, Receiving, Done };
    Step evaluate(TimePoint now);
    Step accept(const std::string& bytes, const jmodem::Block& block, TimePoint now);
    Step takeData(unsigned char type, const std::string& data, TimePoint now);
    Step takeHeader(const std::string& carried, TimePoint now);
    Step refuse(TimePoint now, const std::string& why);
    Step answer(char reply, TimePoint now);
    Step fail(const std::string& reason, bool cancel);
    std::chrono::milliseconds quiet() const;
    std::chrono::milliseconds blockLimit() const;
    Step ended();

    FileSink& sink_;
    JmodemOptions options_;
    State state_ = State::Syncing;
    std::string buffer_;
    std::string last_;  // the last block taken, to answer its repeats
    unsigned char number_ = 0;
    unsigned failures_ = 0;
    bool open_ = false;  // a file begun and not ended
    std::optional<std::uint64_t> announced_;
    std::uint64_t stored_ = 0;
    std::size_t largestData_ = 0;  // data bytes of the longest block yet, expanded
    bool anyFailed_ = false;
    TimePoint syncUntil_{};  // the last NAK of the handshake
    TimePoint askedAt_{};    // the last answer: the block it asks for is awaited from then
    TimePoint movedAt_{};    // the last block taken (or the start)
    JmodemPace pace_;
    TimePoint deadline_{};
};

/// The longest block that may follow one of `largestData` data bytes, on the line: one step
/// longer, counted before compression (a compressed block says nothing of the next one's size).
std::size_t jmodemLongestNext(std::size_t largestData);

}  // namespace drivers::protocols
