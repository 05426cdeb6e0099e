// MEGAlink's sender and receiver engines (engine.h): a block 0 in the "link" format with each
// file's name, size and date, then data blocks of 512 bytes under a sliding window, each
// answered by "ACK n" or "NAK n" with its number as a binary byte; a NAK sends the blocks
// again from the one it names. A file ends with an EOT that the receiver ACKs with the number
// it took; the batch ends with an EOT where the next block 0 would come. The pieces on the
// wire are in megalink_frames.h; the sender in megalink_send.cpp, the receiver in
// megalink_receive.cpp.
#pragma once

#include <memory>

#include "protocols/engine.h"

namespace drivers::protocols {

struct MegalinkSenderOptions {
    /// The line's speed, 0 when unknown: the wait for an answer allows for what may be ahead of
    /// it at this speed. It paces nothing: each block goes when the line can take more
    /// (lineReady), and answers are read between them.
    unsigned bitsPerSecond = 0;
    unsigned window = 8;  // unanswered blocks (1 to 127)
};

std::unique_ptr<Engine> makeMegalinkSender(FileSource& source, const MegalinkSenderOptions& options);
std::unique_ptr<Engine> makeMegalinkReceiver(FileSink& sink);

}  // namespace drivers::protocols
