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

/// Sends the source's file, or its files as a batch (Jmodem Batch).
std::unique_ptr<Engine> makeJmodemSender(FileSource& source, JmodemOptions options);
/// Receives into the sink: one file under `options.receiveName`, or a batch under the names it carries.
std::unique_ptr<Engine> makeJmodemReceiver(FileSink& sink, JmodemOptions options);

/// The longest block that may follow one of `largestData` data bytes, on the line: one step
/// longer, counted before compression (a compressed block says nothing of the next one's size).
std::size_t jmodemLongestNext(std::size_t largestData);

}  // namespace drivers::protocols
