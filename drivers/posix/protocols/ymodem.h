// YMODEM batch transfers, as DSZ's "sb -k" sends and "rb -g" receives them: block 0 names
// each file, the data goes in 1K blocks checked with CRC-16, EOT ends a file and an empty
// block 0 the batch. The receiver chooses how: 'G' streams (YMODEM-G: no answer per block,
// any error cancels), 'C' waits for an ACK after every block and resends on NAK, NAK does the
// same with XMODEM's checksum and 128-byte blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

/// How the receiver asks: NAK for XMODEM's checksum and 128-byte blocks, 'C' for CRC-16 with an
/// ACK after every block, 'G' for streaming.
enum class YmodemMode { Checksum, Crc, Streaming };

/// Sends the source's files as a batch. `bitsPerSecond` is the line's speed, 0 when unknown: the
/// wait for an answer includes the block's time on it (at 2400 when unknown). It paces nothing:
/// streaming sends a block each time the line can take more (lineReady).
std::unique_ptr<Engine> makeYmodemSender(FileSource& source, unsigned bitsPerSecond);
/// Receives a batch into the sink, asking as `mode` says; `bitsPerSecond` as for the sender: a
/// block's time on the line is allowed for it.
std::unique_ptr<Engine> makeYmodemReceiver(FileSink& sink, YmodemMode mode, unsigned bitsPerSecond);

}  // namespace drivers::protocols
