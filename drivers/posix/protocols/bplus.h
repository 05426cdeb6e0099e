// CompuServe B Plus, the terminal's side of a download the host starts: the host asks with
// ENQ, the terminal answers that it speaks B Plus, the two exchange '+' packets, then the
// host sends TD with the file's name, N packets with its bytes (several ahead of their ACKs,
// as the window allows) and TC at its end. The packets are in bplus_frames.h.
#pragma once

#include <memory>
#include <optional>

#include "protocols/bplus_frames.h"
#include "protocols/engine.h"

namespace drivers::protocols {

/// The terminal's offer in its '+' packet: no sending ahead of its own (it sends no data),
/// three packets ahead from the host, CRC-16, the default quote set, no resume, no file
/// information, no transport layer, and blocks of the largest size up to 2048 bytes that the
/// line carries in 10 s at `bitsPerSecond` (2048 when the speed is not known).
bplus::TransportParameters bplusTerminalOffer(std::optional<unsigned> bitsPerSecond = std::nullopt);

/// Receives one file from a B Plus (or plain B) host under the name the host gives.
/// `bitsPerSecond`: the line's speed, as BAUD= gives it; it sizes the blocks asked for and the
/// waits for a window of them.
std::unique_ptr<Engine> makeBplusReceiver(FileSink& sink, std::optional<unsigned> bitsPerSecond = std::nullopt);

}  // namespace drivers::protocols
