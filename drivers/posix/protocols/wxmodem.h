// WXmodem, the windowed XMODEM of "Xmodem, CRC Xmodem, Wxmodem File Transfer Protocols"
// (Peter Boswell, 1986): one file, no name, 128-byte blocks with CRC, up to four of them on the
// line before an acknowledgement, each after a SYN lead-in and with DLE escaping, answered by
// ACK or NAK and the low two bits of a block's number. The byte level is wxmodem_frames.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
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
inline constexpr std::size_t CancelLength = 2;  // CANs sent when a side gives up
}  // namespace wxmodem

/// Sends the source's first file. `window`: the blocks on the line before an answer; WXmodem's
/// is four, one makes it wait for each block's answer as XMODEM does (to measure what the window
/// brings).
std::unique_ptr<Engine> makeWxmodemSender(FileSource& source, std::size_t window = wxmodem::Window);
/// Receives one file into the sink, under the name it is given.
std::unique_ptr<Engine> makeWxmodemReceiver(FileSink& sink, std::string name);

}  // namespace drivers::protocols
