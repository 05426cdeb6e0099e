// The one loop of a transfer, for a program and an engine alike.
#include "run/transfer_loop.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "run/line_pace.h"
#include "run/line_timeout.h"
#include "run/stream_gathering.h"

namespace drivers {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr short Readable = POLLIN | POLLHUP | POLLERR;
constexpr short Writable = POLLOUT | POLLHUP | POLLERR;

// What is queued for the line after the end goes out within this; once a stop signal has
// come, or the far side was given up on, within a second: what a far side says as it stops,
// its cancel, still goes out, and a line that takes nothing holds nobody long.
constexpr std::chrono::seconds DrainLimit{5};
constexpr std::chrono::seconds DrainLimitGivenUp{1};
// After its end a program has said its last when it has been quiet this long.
constexpr milliseconds LastWordsQuiet{100};

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::string waitFailure(int error) { return std::string("cannot wait for the line: ") + std::strerror(error); }

class TransferLoop {
public:
    TransferLoop(
        Line& line, FarSide& side, TransferWatcher& watcher, const LoopLimits& limits, const SignalWatch& signals)
        : line_(line),
          telnet_(line.telnet ? &*line.telnet : nullptr),
          queue_(telnet_, side.lineQueueMark()),
          side_(side),
          watcher_(watcher),
          limits_(limits),
          signals_(signals),
          pace_(line.get()),
          timeout_(limits.timeoutSeconds, limits.lineText, limits.quietSince, false) {}

    LoopOutcome run() {
        side_.start(queue_, Clock::now());
        for (;;) {
            const auto now = Clock::now();
            if (const std::optional<FarSideEnd> end = side_.ended(now)) return finish(*end);
            if (const int signalNumber = signals_.stopSignal(); signalNumber != 0)
                return giveUp(LoopOutcome{LoopOutcome::Stopped, signalNumber, false, {}}, "stopped");
            if (timeout_.progressDue(now)) timeout_.note(watcher_.progress(), now);
            if (std::optional<std::string> expired = timeout_.expired(now))
                return giveUp(LoopOutcome{LoopOutcome::Failed, 0, false, *expired}, *expired);
            const auto deadline = earliest(timeout_.deadline(), side_.wakeAt(queue_));
            if (const int error = pass(deadline, true); error != 0)
                return giveUp(LoopOutcome{LoopOutcome::Failed, 0, false, waitFailure(error)}, waitFailure(error));
        }
    }

private:
    std::string lost() const { return "lost the line " + limits_.lineText; }

    // The far side ended by itself: a failure once the line had hung up, or for the line's
    // sake, is the line's.
    LoopOutcome finish(const FarSideEnd& end) {
        drain(DrainLimit);
        if (end.succeeded) return LoopOutcome{LoopOutcome::Finished, 0, true, {}};
        if (lineEnded_) return LoopOutcome{LoopOutcome::Failed, 0, false, lost()};
        if (end.lineFault) return LoopOutcome{LoopOutcome::Failed, 0, false, end.failure};
        return LoopOutcome{LoopOutcome::Finished, 0, false, end.failure};
    }

    // The far side is told to stop and given its time to; bytes keep moving meanwhile: a
    // program blocked on a full line never ends, and what it says on its way out (lrzsz
    // cancels the transfer) reaches the far end.
    LoopOutcome giveUp(LoopOutcome outcome, const std::string& reason) {
        side_.abort(reason, outcome.stopSignal, queue_, Clock::now());
        std::optional<FarSideEnd> end;
        while (!(end = side_.ended(Clock::now()))) {
            const std::optional<Clock::time_point> by = side_.stoppedBy();
            if (!by || Clock::now() >= *by || pass(by, true) != 0) break;
        }
        if (!end) side_.kill();
        // A program that ended with 0, by itself or while it was being stopped, saw its batch end.
        if (end) outcome.succeeded = end->succeeded;
        drain(DrainLimitGivenUp);
        return outcome;
    }

    // One wait, for the line, the far side, the watcher, `deadline` or a signal, and what can
    // move after it. `reading`: data from the line is taken. Returns 0, or the wait's error.
    int pass(std::optional<Clock::time_point> deadline, bool reading, bool* anyReady = nullptr) {
        enum Slot { LineSlot, SideSlot, WatcherSlot, SlotCount };
        if (telnet_ != nullptr && queue_.empty()) queue_.sendCoded(telnet_->takeAnswers());
        const auto before = Clock::now();
        const std::optional<Clock::time_point> lookAgain = offerLine(before);
        pollfd watched[SlotCount] = {{line_.get(), 0, 0}, side_.watched(queue_), watcher_.watched()};
        const bool lineGathers = lineStream_.gathering(before);
        if (side_.gathering(before) || lineGathers) watched[WatcherSlot].fd = -1;
        if (reading && !lineEnded_ && side_.takesData(queue_) && !lineGathers) watched[LineSlot].events |= POLLIN;
        if (!queue_.empty() || (overMark_ && pace_.writableIsTheMark())) watched[LineSlot].events |= POLLOUT;
        if (watched[LineSlot].events == 0) watched[LineSlot].fd = -1;
        const auto wakeAt = earliest(earliest(deadline, lookAgain), earliest(watcher_.deadline(), lineStream_.until()));
        const int ready = signals_.wait(watched, SlotCount, wakeAt);
        if (anyReady != nullptr) *anyReady = ready > 0;
        if (ready < 0) return errno == EINTR ? 0 : errno;
        const auto now = Clock::now();
        if (!lineStream_.gathering(now)) lineStream_.stop();  // looked at in the next pass
        watcher_.afterWait(watched[WatcherSlot].revents);
        if ((watched[LineSlot].events & POLLIN) && (watched[LineSlot].revents & Readable)) readLine(now);
        if (!queue_.empty() && (watched[LineSlot].revents & Writable)) {
            const long put = queue_.writeTo(line_.get());
            if (put > 0) {
                wroteSinceLook_ = true;
                lineStream_.stop();
                watcher_.moved(static_cast<std::size_t>(put), 0);
                // A streaming sender expects the far end's silence: the timeout counts from
                // what left.
                if (side_.streaming()) timeout_.sent(now);
            }
        }
        side_.afterWait(watched[SideSlot].revents, queue_, now);
        return 0;
    }

    // A far side with more to send is asked for it while what waits for the line is below the
    // mark; over it, with nothing of the loop's own to write, the line's writability wakes the
    // loop, or (a socket that cannot say) a short wait after which the queue is looked at
    // again. The kernel's queue is looked at once a pass: it only shrinks while the far side
    // is asked. Returns when.
    std::optional<Clock::time_point> offerLine(Clock::time_point now) {
        overMark_ = false;
        if (lineEnded_ || !side_.wantsLine()) return std::nullopt;
        const std::size_t kernel = pace_.kernelQueued();
        pace_.looked(kernel, wroteSinceLook_);
        wroteSinceLook_ = false;
        while (side_.wantsLine() && !queue_.full()) {
            if (!pace_.canTakeMore(queue_.size(), kernel)) {
                if (!queue_.empty()) return std::nullopt;  // writing it out is the next step
                overMark_ = true;
                if (pace_.markByWritability()) return std::nullopt;
                return now + pace_.nextWait();
            }
            pace_.below();
            // A streaming sender's silence counts from when its queue last drained.
            if (side_.streaming()) timeout_.sent(now);
            const std::size_t before = queue_.size();
            side_.lineReady(queue_, now);
            if (queue_.size() == before) break;  // it had nothing after all
        }
        return std::nullopt;
    }

    // What came from the line goes to the far side, through fixed buffers: nothing is
    // allocated for each read, however the far end chops or floods what it sends.
    void readLine(Clock::time_point now) {
        const ssize_t got = read(line_.get(), raw_, sizeof raw_);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (got <= 0) {
            lineEnded_ = true;
            side_.lineEnded(queue_, now);
            return;
        }
        // A far end that streams over a socket is read in fewer, larger pieces (a full read
        // leaves more behind); a terminal's buffer holds too little: the far end would stall.
        lineStream_.read(static_cast<std::size_t>(got), static_cast<std::size_t>(got) < sizeof raw_,
            pace_.onSocket() && signals_.stopSignal() == 0, now);
        std::string_view data(raw_, static_cast<std::size_t>(got));
        if (telnet_ != nullptr) {
            data = std::string_view(decoded_, telnet_->decode(raw_, static_cast<std::size_t>(got), decoded_));
            if (!queue_.full()) queue_.sendCoded(telnet_->takeAnswers());
        }
        if (data.empty()) return;  // telnet's commands are not data
        timeout_.heard(now);
        watcher_.moved(0, data.size());
        side_.received(data, queue_, now);
    }

    // What is queued goes out, and what a program still says after its end, until it has been
    // quiet for a moment; then a terminal is given the time to send it, or flushed at the
    // deadline.
    void drain(std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        const auto stillOn = [&] {
            if (signals_.stopSignal() != 0) deadline = std::min(deadline, Clock::now() + DrainLimitGivenUp);
            return Clock::now() < deadline;
        };
        while (stillOn() && (!queue_.empty() || side_.mayStillSay(Clock::now()))) {
            const bool waitingForWords = queue_.empty();
            bool anyReady = false;
            const auto until = waitingForWords ? std::min(deadline, Clock::now() + LastWordsQuiet) : deadline;
            if (pass(until, false, &anyReady) != 0 || (waitingForWords && !anyReady)) break;
        }
        int queued = 0;
        while (ioctl(line_.get(), TIOCOUTQ, &queued) == 0 && queued > 0 && stillOn())
            signals_.wait(nullptr, 0, std::min(deadline, Clock::now() + milliseconds(10)));
        if (queued > 0) tcflush(line_.get(), TCOFLUSH);
        else tcdrain(line_.get());
    }

    Line& line_;
    TelnetCodec* telnet_;
    LineQueue queue_;
    FarSide& side_;
    TransferWatcher& watcher_;
    const LoopLimits& limits_;
    const SignalWatch& signals_;
    LinePace pace_;
    LineTimeout timeout_;
    bool lineEnded_ = false;
    bool overMark_ = false;        // the far side has more, and the kernel's queue is over the mark
    bool wroteSinceLook_ = false;  // bytes went to the line since offerLine last looked
    StreamGathering lineStream_;   // the far end's stream
    char raw_[65536];
    char decoded_[sizeof raw_];  // decoding never lengthens
};

}  // namespace

TransferWatcher::~TransferWatcher() = default;
FarSide::~FarSide() = default;

void LineQueue::send(std::string_view data) {
    if (telnet_ == nullptr) {
        bytes_.append(data);
        return;
    }
    const std::size_t before = bytes_.size();
    bytes_.resize(before + data.size() * 2);  // coding may double every byte
    bytes_.resize(before + telnet_->encode(data.data(), data.size(), bytes_.data() + before));
}

long LineQueue::writeTo(int descriptor) {
    const ssize_t put = write(descriptor, bytes_.data(), bytes_.size());
    if (put < 0) {
        if (errno == EAGAIN || errno == EINTR) return 0;
        bytes_.clear();  // the line is gone, and takes it all
        return -1;
    }
    bytes_.erase(0, static_cast<std::size_t>(put));
    return put;
}

LoopOutcome runTransferLoop(
    Line& line, FarSide& side, TransferWatcher& watcher, const LoopLimits& limits, const SignalWatch& signals) {
    return TransferLoop{line, side, watcher, limits, signals}.run();
}

}  // namespace drivers
