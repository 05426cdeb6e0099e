// When the line can take more from a far side that has more to send (protocols/engine.h's
// moreToSend): what waits for the line, the loop's queue and the kernel's output queue, is
// below the mark: protocols::LineAhead, or more while the line takes every byte at once. The
// line sets the pace: a serial device's queue drains at the
// device's speed, a socket's as the far end takes it, a pty's at memory speed.
#pragma once

#include <chrono>
#include <cstddef>

#include "protocols/engine.h"

namespace drivers {

class LinePace {
public:
    /// What the kernel tells of `descriptor`'s output queue: a terminal's (TIOCOUTQ), a TCP
    /// socket's bytes not yet sent, another socket's not yet taken (SIOCOUTQ); anything else
    /// tells nothing, and its writability alone is the mark.
    explicit LinePace(int descriptor);
    /// A TCP socket made to say its mark gets its own setting back (a board's connection is
    /// the board's again after the transfer).
    ~LinePace();
    LinePace(const LinePace&) = delete;
    LinePace& operator=(const LinePace&) = delete;

    /// The bytes the kernel still holds for the line; 0 where it cannot tell.
    std::size_t kernelQueued() const;

    /// With `ours` queued by the loop and `kernel` by the kernel: whether the far side is asked
    /// for more, below the mark (protocols::LineAhead, or more while the line takes all at once).
    bool canTakeMore(std::size_t ours, std::size_t kernel) const { return ours + kernel < mark_; }

    /// What the kernel held when the loop looked, before it asked the far side for more, and
    /// whether bytes went out since the last look. A line that had taken every byte written
    /// (a pty, or a socket to a far end that keeps up) doubles the mark, up to LargestMark, so
    /// a window goes out in one write; one that still holds bytes (a serial device draining at
    /// its speed, a connection the far end is slow to take) brings it back to LineAhead, so a
    /// NAK or a cancel is never answered from behind more than that of a slow line's bytes.
    void looked(std::size_t kernel, bool wroteSince);
    std::size_t mark() const { return mark_; }
    static constexpr std::size_t LargestMark = 8192;

    /// Over the mark with nothing of the loop's own to write: whether the line's writability is
    /// the wake-up. A terminal is writable again only once its driver holds fewer than 256
    /// bytes; a TCP socket once fewer than LineAhead bytes wait to be sent, after
    /// markByWritability(); another socket is writable almost always, so it is looked at again
    /// after a wait.
    bool writableIsTheMark() const { return kind_ == Kind::Terminal || kind_ == Kind::Other || lowMark_; }
    /// The line is a socket, whose buffers hold what a far end streams while it is not read.
    bool onSocket() const { return kind_ == Kind::Socket || kind_ == Kind::TcpSocket; }

    /// Makes a TCP socket writable only while fewer than protocols::LineAhead bytes wait to be
    /// sent (TCP_NOTSENT_LOWAT), so its writability is the mark and no timed look is needed.
    /// Asked for only by a far side that waits for the mark (an engine): a program's bytes are
    /// written as the socket takes them. Returns writableIsTheMark().
    bool markByWritability();

    /// The wait before a socket's queue is looked at again: 1 ms, doubled each time it is still
    /// over the mark, up to 32 ms; back to 1 ms once it was below.
    std::chrono::microseconds nextWait();
    void below() { wait_ = FirstWait; }

    static constexpr std::chrono::microseconds FirstWait{1000};
    static constexpr std::chrono::microseconds LongestWait{32000};

private:
    enum class Kind { Terminal, Socket, TcpSocket, Other };
    int descriptor_;
    Kind kind_;
    std::chrono::microseconds wait_ = FirstWait;
    std::size_t mark_ = protocols::LineAhead;
    bool lowMark_ = false;   // TCP_NOTSENT_LOWAT is set
    int lowMarkBefore_ = 0;  // the socket's own TCP_NOTSENT_LOWAT (0: the system's)
};

}  // namespace drivers
