// CompuServe B Plus, the terminal's side of a download the host starts: the host asks with
// ENQ, the terminal answers that it speaks B Plus, the two exchange '+' packets, then the
// host sends TD with the file's name, N packets with its bytes (several ahead of their ACKs,
// as the window allows) and TC at its end. The packets are in bplus_frames.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocols/bplus_frames.h"
#include "protocols/engine.h"

namespace drivers::protocols {

/// The terminal's offer in its '+' packet: no sending ahead of its own (it sends no data),
/// three packets ahead from the host, CRC-16, the default quote set, no resume, no file
/// information, no transport layer, and blocks of the largest size up to 2048 bytes that the
/// line carries in 10 s at `bitsPerSecond` (2048 when the speed is not known).
bplus::TransportParameters bplusTerminalOffer(std::optional<unsigned> bitsPerSecond = std::nullopt);

/// Receives one file from a B Plus (or plain B) host under the name the host gives.
class BplusReceiver : public Engine {
public:
    /// `bitsPerSecond`: the line's speed, as BAUD= gives it; it sizes the blocks asked for and
    /// the waits for a window of them.
    explicit BplusReceiver(FileSink& sink, std::optional<unsigned> bitsPerSecond = std::nullopt)
        : sink_(sink), bitsPerSecond_(bitsPerSecond) {}
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class Phase {
        Terminal,     // waiting for the host's ENQ
        Ready,        // answered it; the first packet starts the protocol
        Protocol,     // packets come, each answered
        AwaitPlusAck  // our '+' packet is out, its ACK not yet in
    };
    bool stalled(TimePoint now, Step& step);
    void take(const bplus::Event& event, TimePoint now, Step& step);
    void takePacket(const bplus::Event& event, TimePoint now, Step& step);
    void process(const bplus::Event& event, TimePoint now, Step& step);
    void processTransfer(const std::string& data, Step& step);
    void answerParameters(const std::string& data, Step& step);
    void acknowledge(char seq, Step& step);
    void plusAcknowledged();
    void fail(Step& step, const std::string& reason, std::optional<char> code);
    void succeed(Step& step);
    void countError(Step& step, const std::string& reason);
    void arm(Step& step);
    std::chrono::nanoseconds windowTime() const;

    FileSink& sink_;
    std::optional<unsigned> bitsPerSecond_;
    bplus::Reader reader_;
    Phase phase_ = Phase::Terminal;
    bplus::Session session_;  // what our own packets use
    std::optional<bplus::Session> negotiated_;
    char lastSeq_ = '0';  // the last packet taken
    std::string plusPacket_;
    char plusSeq_ = '0';
    bool fileOpen_ = false;
    bool finished_ = false;
    unsigned errors_ = 0;     // in a row, since the last packet taken
    unsigned enquiries_ = 0;  // ENQs since the last packet taken
    TimePoint silenceAt_{};   // the line quiet until then counts as an error
    TimePoint stallAt_{};     // no packet taken until then ends the transfer
};

}  // namespace drivers::protocols
