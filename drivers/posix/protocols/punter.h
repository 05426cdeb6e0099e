// Punter C1, the Commodore 64 terminals' single-file protocol, both ways. A transfer has two
// phases of the same shape: the file's type in one 8-byte block, then its bytes in blocks of
// up to 255. For each block the receiver says GOO (the last block was good) or BAD (send it
// again), the sender answers ACK, the receiver asks with S/B and the block follows; after a
// phase's last block come ACK, S/B, SYN, SYN and the sender's closing S/Bs. The receiver drives
// the retries: it repeats its last code when no answer comes, and both ends give up after a
// bounded number of misses in a row. C1 carries no name and has no cancel.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "protocols/engine.h"

namespace drivers::protocols {

struct PunterTiming {
    std::chrono::milliseconds answer{5000};      // the wait for a code, or the silence inside a block
    unsigned startTries = 12;                    // answers missed before the far end has begun
    unsigned retries = 10;                       // answers missed or blocks refused in a row later on
    std::chrono::milliseconds closingGap{1000};  // between the sender's closing S/Bs
    /// The longest either side goes without a block taken (or accepted), from its start or the
    /// last one, whatever the far end sends meanwhile.
    std::chrono::milliseconds stall{90000};
};

/// Sends the source's first file.
std::unique_ptr<Engine> makePunterSender(FileSource& source, PunterTiming timing = {});
/// Receives one file and gives it to the sink under `name`.
std::unique_ptr<Engine> makePunterReceiver(FileSink& sink, std::string name, PunterTiming timing = {});

}  // namespace drivers::protocols
