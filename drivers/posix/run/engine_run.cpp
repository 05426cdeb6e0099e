// The loop that runs a protocol engine on the line.
#include "run/engine_run.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "run/line_timeout.h"

namespace drivers {
namespace {

using Clock = std::chrono::steady_clock;

// What an engine has to send may wait for the line up to this much; beyond it the engine is
// woken only for bytes from the far end, so a line that takes nothing holds it still.
constexpr std::size_t OutgoingLimit = 65536;

// The line as an engine sees it: data in, data out, telnet's coding and answers in between.
class EngineLine {
public:
    EngineLine(int descriptor, TelnetCodec* telnet) : descriptor_(descriptor), telnet_(telnet) {}

    void send(const std::string& data) {
        if (telnet_ == nullptr) {
            outgoing_ += data;
            return;
        }
        std::string coded(data.size() * 2, '\0');
        coded.resize(telnet_->encode(data.data(), data.size(), coded.data()));
        outgoing_ += coded;
    }

    /// Reads what came: its data into `data`; false when the line has ended.
    bool receive(std::string& data) {
        char raw[8192];
        const ssize_t got = read(descriptor_, raw, sizeof raw);
        if (got == 0) return false;
        if (got < 0) return errno == EAGAIN || errno == EINTR;
        if (telnet_ == nullptr) {
            data.assign(raw, static_cast<std::size_t>(got));
            return true;
        }
        data.resize(static_cast<std::size_t>(got));
        data.resize(telnet_->decode(raw, static_cast<std::size_t>(got), data.data()));
        outgoing_ += telnet_->takeAnswers();
        return true;
    }

    /// Writes what the line takes now; returns how many bytes, or -1 when the line is gone.
    long flush() {
        if (outgoing_.empty()) return 0;
        const ssize_t put = write(descriptor_, outgoing_.data(), outgoing_.size());
        if (put < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
        outgoing_.erase(0, static_cast<std::size_t>(put));
        return put;
    }

    /// Sends what is left, for at most a few seconds, and waits until a terminal has sent it.
    /// A stop signal cuts that to a second: what an engine says as it stops, its cancel, still
    /// goes out.
    void drain(const SignalWatch& signals) {
        auto deadline = Clock::now() + std::chrono::seconds(5);
        const auto cutOnStop = [&] {
            if (signals.stopSignal() != 0) deadline = std::min(deadline, Clock::now() + std::chrono::seconds(1));
            return Clock::now() < deadline;
        };
        while (!outgoing_.empty() && cutOnStop()) {
            pollfd writable{descriptor_, POLLOUT, 0};
            if (signals.wait(&writable, 1, deadline) > 0 && flush() < 0) return;
        }
        int queued = 0;
        while (ioctl(descriptor_, TIOCOUTQ, &queued) == 0 && queued > 0 && cutOnStop())
            signals.wait(nullptr, 0, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    }

    bool holdsBytes() const { return !outgoing_.empty(); }
    bool full() const { return outgoing_.size() >= OutgoingLimit; }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
    TelnetCodec* telnet_;
    std::string outgoing_;
};

// The engine's side of the loop: the last step it gave, and the line it writes to.
struct EngineSide {
    protocols::Engine& engine;
    EngineLine& line;
    protocols::Step last;

    void take(protocols::Step step) {
        line.send(step.toLine);
        step.toLine.clear();
        last = std::move(step);
    }
    // The engine gives up, and what it says then still goes out.
    EngineOutcome giveUp(const std::string& reason, RelayOutcome outcome, const SignalWatch& signals) {
        take(engine.abort(Clock::now(), reason));
        line.drain(signals);
        return EngineOutcome{std::move(outcome), false, reason};
    }
};

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// One run of an engine on the line: what the loop knows between two waits.
class EngineLoop {
public:
    EngineLoop(Line& line, protocols::Engine& engine, RelayWatcher& watcher, const RelayLimits& limits,
        const SignalWatch& signals)
        : line_(line.get(), line.telnet ? &*line.telnet : nullptr),
          side_{engine, line_, {}},
          watcher_(watcher),
          limits_(limits),
          signals_(signals),
          timeout_(limits.timeoutSeconds, limits.lineText, limits.quietSince, limits.heardFromLine) {}

    bool finished() const { return side_.last.finished; }
    void take(protocols::Step step) { side_.take(std::move(step)); }

    // A stop signal, the far end's silence or no progress ends the run.
    std::optional<EngineOutcome> ended() {
        if (const int signalNumber = signals_.stopSignal(); signalNumber != 0)
            return side_.giveUp("stopped", RelayOutcome{RelayOutcome::Stopped, signalNumber, {}}, signals_);
        const auto now = Clock::now();
        if (timeout_.progressDue(now)) timeout_.note(watcher_.progress(), now);
        if (std::optional<std::string> expired = timeout_.expired(now))
            return side_.giveUp(*expired, RelayOutcome{RelayOutcome::Failed, 0, *expired}, signals_);
        return std::nullopt;
    }

    // Waits for the line, the engine's wake-up, the line timeout or the watcher, and moves what
    // can move.
    std::optional<EngineOutcome> passOnce() {
        std::optional<Clock::time_point> deadline = line_.full() ? std::nullopt : side_.last.wakeAt;
        deadline = earliest(deadline, timeout_.deadline());
        deadline = earliest(deadline, watcher_.deadline());
        pollfd watched[2] = {{line_.descriptor(), POLLIN, 0}, watcher_.watched()};
        if (line_.holdsBytes()) watched[0].events |= POLLOUT;
        if (signals_.wait(watched, 2, deadline) < 0 && errno != EINTR)
            return EngineOutcome{{RelayOutcome::Failed, 0, waitFailure(errno)}, false, {}};
        watcher_.afterWait(watched[1].revents);
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) && !receive()) {
            const std::string lost = "lost the line " + limits_.lineText;
            return side_.giveUp(lost, RelayOutcome{RelayOutcome::Failed, 0, lost}, signals_);
        }
        if (watched[0].revents & POLLOUT) flush();
        if (!side_.last.finished && !line_.full() && side_.last.wakeAt && Clock::now() >= *side_.last.wakeAt)
            side_.take(side_.engine.tick(Clock::now()));
        return std::nullopt;
    }

    EngineOutcome finish() {
        line_.drain(signals_);
        return EngineOutcome{RelayOutcome{RelayOutcome::ProgramEnded, 0, {}}, side_.last.succeeded, side_.last.failure};
    }

private:
    // What came from the line goes to the engine; false when the line has ended.
    bool receive() {
        std::string data;
        if (!line_.receive(data)) return false;
        if (data.empty()) return true;
        const auto now = Clock::now();
        timeout_.heard(now);
        watcher_.moved(0, data.size());
        side_.take(side_.engine.received(data, now));
        return true;
    }

    // A streaming engine expects the far end's silence: its timeout counts from what left.
    void flush() {
        const long put = line_.flush();
        if (put <= 0) return;
        watcher_.moved(static_cast<std::size_t>(put), 0);
        if (side_.last.streaming) timeout_.sent(Clock::now());
    }

    EngineLine line_;
    EngineSide side_;
    RelayWatcher& watcher_;
    const RelayLimits& limits_;
    const SignalWatch& signals_;
    LineTimeout timeout_;
};

}  // namespace

EngineOutcome runEngine(Line& line, protocols::Engine& engine, RelayWatcher& watcher, const RelayLimits& limits,
    const SignalWatch& signals) {
    EngineLoop loop{line, engine, watcher, limits, signals};
    loop.take(engine.start(Clock::now()));
    while (!loop.finished()) {
        if (std::optional<EngineOutcome> outcome = loop.ended()) return std::move(*outcome);
        if (std::optional<EngineOutcome> outcome = loop.passOnce()) return std::move(*outcome);
    }
    return loop.finish();
}

}  // namespace drivers
