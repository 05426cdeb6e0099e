// The far side of the transfer loop: what is at the driver's end of the line, a transfer
// program with its private end or a protocol engine of the drivers' own. It is passive, as a
// subprocess is to a build loop: the one loop (transfer_loop.h) owns the line, telnet's coding,
// the waits, the line timeout and the stop signals, and only asks and feeds the far side.
#pragma once

#include <poll.h>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "line/telnet.h"

namespace drivers {

/// The bytes on their way to the line, telnet-coded as they are queued. A far side adds to it
/// while it is below its mark; the loop writes it out as the line takes it.
class LineQueue {
public:
    /// Bytes beyond which a far side holds what it has (a program is not read, an engine not
    /// woken): the driver keeps little of its own between the far side and the line.
    static constexpr std::size_t Mark = 8192;
    /// The mark for a far side that bounds by itself what it has on its way (sz, by its
    /// window): a fast line takes its stream in large pieces.
    static constexpr std::size_t LargeMark = 65536;

    explicit LineQueue(TelnetCodec* telnet, std::size_t mark = Mark) : telnet_(telnet), mark_(mark) {}

    /// Queues data for the far end, coded for telnet on a telnet line.
    void send(std::string_view data);
    /// Queues bytes already coded (telnet's own answers).
    void sendCoded(std::string_view bytes) { bytes_.append(bytes); }
    bool full() const { return bytes_.size() >= mark_; }
    std::size_t size() const { return bytes_.size(); }
    /// How many more bytes it takes before it is full.
    std::size_t room() const { return full() ? 0 : mark_ - bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    /// Writes what `descriptor` takes now; the number of data bytes written, -1 when the line is
    /// gone.
    long writeTo(int descriptor);

private:
    TelnetCodec* telnet_;
    std::size_t mark_;
    std::string bytes_;
};

/// How a far side ended by itself.
struct FarSideEnd {
    bool succeeded = false;
    std::string failure;     // why not: "rz ended with status 3", an engine's reason
    bool lineFault = false;  // it failed for the line's sake (it hung up, or was let go of)
};

class FarSide {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~FarSide();

    /// The mark of the line's queue for it (LineQueue).
    virtual std::size_t lineQueueMark() const { return LineQueue::Mark; }
    /// Once, before the loop's first wait.
    virtual void start(LineQueue& line, Clock::time_point now) = 0;
    /// A descriptor of its own to wait on as well (fd -1: none), with its events.
    virtual pollfd watched(const LineQueue& line) const = 0;
    /// When it wants to be asked again, if ever.
    virtual std::optional<Clock::time_point> wakeAt(const LineQueue& line) const = 0;
    /// After every wait: what happened on its descriptor; it moves what it can.
    virtual void afterWait(short events, LineQueue& line, Clock::time_point now) = 0;
    /// Whether it takes data from the line now, `line` holding what waits to go out: a program
    /// whose end is full does not; an engine does not while its answers wait for the line.
    virtual bool takesData(const LineQueue& line) const = 0;
    /// Data from the far end.
    virtual void received(std::string_view data, LineQueue& line, Clock::time_point now) = 0;
    /// The far end hung up, and every byte it sent has been given to the far side.
    virtual void lineEnded(LineQueue& line, Clock::time_point now) = 0;
    /// How it ended by itself, once it has; a failure it reports itself ("let go of the line
    /// but did not end") counts as one too.
    virtual std::optional<FarSideEnd> ended(Clock::time_point now) = 0;
    /// The loop gives up on it (`stopSignal` 0: for `reason`, the line's fault): it stops,
    /// and says its last words (a cancel) to the line.
    virtual void abort(const std::string& reason, int stopSignal, LineQueue& line, Clock::time_point now) = 0;
    /// While it is stopping: when it must have ended; then `kill` it.
    virtual std::optional<Clock::time_point> stoppedBy() const = 0;
    virtual void kill() = 0;
    /// After its end: whether it may still have bytes for the line (a program's last words).
    virtual bool mayStillSay(Clock::time_point now) const = 0;
    /// It sends without waiting for answers: the far end's silence is what it expects.
    virtual bool streaming() const = 0;
    /// It lets what its program writes gather for a moment (program_far_side.h): until then the
    /// program's messages are left to gather too, and are read when it looks again.
    virtual bool gathering(Clock::time_point now) const {
        (void)now;
        return false;
    }
    /// It has more to send as soon as the line can take it (an engine's stream or window); the
    /// loop then calls lineReady() each time the line's queue is below its mark.
    virtual bool wantsLine() const { return false; }
    virtual void lineReady(LineQueue& line, Clock::time_point now) {
        (void)line;
        (void)now;
    }
};

}  // namespace drivers
