// SEAlink's sender and receiver engines (engine.h): XMODEM blocks that carry a sliding window
// of six unanswered blocks once the receiver answers "ACK n ~n", a block 0 with the file's
// name, size and date, Overdrive (no ACKs of good blocks) above 2400 bit/s, batches of files
// ended by an EOT where the next block 0 would come, and one block at a time with a plain
// XMODEM receiver, whose bare ACK and NAK bytes the sender notices. The pieces on the wire are
// in sealink_frames.h; the sender in sealink_send.cpp, the receiver in sealink_receive.cpp.
#pragma once

#include <memory>
#include <optional>

#include "protocols/engine.h"

namespace drivers::protocols {

struct SealinkSenderOptions {
    /// The line's speed, 0 when unknown: above 2400 bit/s Overdrive is asked for. It paces
    /// nothing: each block goes when the line can take more (lineReady), and answers are read
    /// between them.
    unsigned bitsPerSecond = 0;
    unsigned window = 6;            // unanswered blocks once the receiver speaks SEAlink (1 to 127)
    std::optional<bool> overdrive;  // none: asked for above 2400 bit/s
};

std::unique_ptr<Engine> makeSealinkSender(FileSource& source, const SealinkSenderOptions& options);
std::unique_ptr<Engine> makeSealinkReceiver(FileSink& sink);

}  // namespace drivers::protocols
