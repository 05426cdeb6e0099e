// Relaying the bytes of a transfer and bounding how long it may go on.
#include "run/relay.h"

#include "run/line_timeout.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace drivers {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a program has to end by itself once the line or its own end has hung up: a far end
// that closes the line after its last answer is no failure.
constexpr milliseconds HangUpGrace{2000};

constexpr short Readable = POLLIN | POLLHUP | POLLERR;
constexpr short Writable = POLLOUT | POLLHUP | POLLERR;

}  // namespace

RelayWatcher::~RelayWatcher() = default;

std::string waitFailure(int error) { return std::string("cannot wait for the line: ") + std::strerror(error); }

std::size_t Passage::fill() {
    char raw[sizeof bytes];
    char* into = coding == AsTheyAre ? bytes : raw;
    // Encoding may double every byte.
    const ssize_t got = read(from, into, coding == TelnetEncoded ? sizeof bytes / 2 : sizeof bytes);
    if (got > 0) {
        const auto count = static_cast<std::size_t>(got);
        if (coding == AsTheyAre) length = count;
        else if (coding == TelnetDecoded) length = telnet->decode(raw, count, bytes);
        else length = telnet->encode(raw, count, bytes);
        written = 0;
        return coding == TelnetDecoded ? length : count;
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) fromClosed = true;
    return 0;
}

void Passage::load(std::string& text) {
    length = text.copy(bytes, sizeof bytes);
    text.erase(0, length);
    written = 0;
}

void Passage::drain() {
    const ssize_t put = write(to, bytes + written, length - written);
    if (put > 0) written += static_cast<std::size_t>(put);
    else if (put < 0 && errno != EAGAIN && errno != EINTR) written = length;  // the far side is gone
}

Relay::Round Relay::passOnce(const SignalWatch& signals, std::optional<Clock::time_point> deadline) {
    enum Slot { LineSlot, ProgramSlot, MessagesSlot, SlotCount };
    if (toLine_.telnet != nullptr && !toLine_.holdsBytes()) {
        // The codec keeps its answers meanwhile, within its limit, which the buffer holds.
        static_assert(TelnetCodec::AnswersLimit <= sizeof toLine_.bytes);
        if (std::string answers = toLine_.telnet->takeAnswers(); !answers.empty()) toLine_.load(answers);
    }
    if (const auto update = watcher_.deadline(); update && (!deadline || *update < *deadline)) deadline = update;
    pollfd watched[SlotCount] = {{fromLine_.from, 0, 0}, {toLine_.from, 0, 0}, watcher_.watched()};
    if (fromLine_.canRead()) watched[LineSlot].events |= POLLIN;
    if (toLine_.holdsBytes()) watched[LineSlot].events |= POLLOUT;
    if (toLine_.canRead()) watched[ProgramSlot].events |= POLLIN;
    if (fromLine_.holdsBytes()) watched[ProgramSlot].events |= POLLOUT;
    for (pollfd& slot : watched)
        if (slot.events == 0) slot.fd = -1;
    Round round;
    if (signals.wait(watched, SlotCount, deadline) < 0) {
        if (errno != EINTR) round.waitError = errno;
        return round;
    }
    watcher_.afterWait(watched[MessagesSlot].revents);
    if (fromLine_.canRead() && (watched[LineSlot].revents & Readable)) {
        const std::size_t data = fromLine_.fill();
        watcher_.moved(0, data);
        round.heardFromLine = data > 0;
        round.lineHungUp = fromLine_.fromClosed;
    }
    if (toLine_.canRead() && (watched[ProgramSlot].revents & Readable)) {
        watcher_.moved(toLine_.fill(), 0);
        round.programLetGo = toLine_.fromClosed;
    }
    if (toLine_.holdsBytes() && (watched[LineSlot].revents & Writable)) toLine_.drain();
    if (fromLine_.holdsBytes() && (watched[ProgramSlot].revents & Writable)) fromLine_.drain();
    passOnLineEnd();
    return round;
}

// Once the line has ended and its last bytes are with the program, the program's end of a
// socket pair ends too: a program waiting for more (rz for a closing "OO" that never comes)
// ends as it would on a line that hung up. A terminal has no half close.
void Relay::passOnLineEnd() {
    if (lineEndPassedOn_ || !fromLine_.fromClosed || fromLine_.holdsBytes()) return;
    shutdown(fromLine_.to, SHUT_WR);
    lineEndPassedOn_ = true;
}

void Relay::sendWhatIsLeft(const SignalWatch& signals) {
    enum Slot { LineSlot, ProgramSlot, SlotCount };
    Passage& toLine = toLine_;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (signals.stopSignal() == 0 && (toLine.holdsBytes() || !toLine.fromClosed)) {
        pollfd watched[SlotCount] = {{toLine.to, POLLOUT, 0}, {toLine.from, POLLIN, 0}};
        watched[toLine.holdsBytes() ? ProgramSlot : LineSlot].fd = -1;
        const auto quietEnough = std::min(deadline, Clock::now() + milliseconds(100));
        const int ready = signals.wait(watched, SlotCount, toLine.holdsBytes() ? deadline : quietEnough);
        if (ready == 0) break;
        if (ready < 0) continue;
        if (watched[LineSlot].revents & Writable) toLine.drain();
        if (watched[ProgramSlot].revents & Readable) watcher_.moved(toLine.fill(), 0);
    }
    // A terminal holds back its close until its output is sent, for as long as that takes
    // on a slow line; what is still queued at the deadline is dropped instead.
    int queued = 0;
    while (
        ioctl(toLine.to, TIOCOUTQ, &queued) == 0 && queued > 0 && signals.stopSignal() == 0 && Clock::now() < deadline)
        signals.wait(nullptr, 0, std::min(deadline, Clock::now() + milliseconds(10)));
    if (queued > 0) tcflush(toLine.to, TCOFLUSH);
    else tcdrain(toLine.to);
}

RelayOutcome relayUntilProgramEnds(
    Relay& relay, Program& program, const RelayLimits& limits, const SignalWatch& signals) {
    LineTimeout timeout{limits.timeoutSeconds, limits.lineText, limits.quietSince, limits.heardFromLine};
    std::optional<Clock::time_point> hungUpAt;
    bool lineLost = false;
    std::string hangUp;

    for (;;) {
        if (program.hasEnded()) {
            if (lineLost && !program.succeeded()) return RelayOutcome{RelayOutcome::Failed, 0, hangUp};
            return RelayOutcome{RelayOutcome::ProgramEnded, 0, {}};
        }
        if (const int signalNumber = signals.stopSignal(); signalNumber != 0)
            return RelayOutcome{RelayOutcome::Stopped, signalNumber, {}};
        const auto now = Clock::now();
        if (hungUpAt && now >= *hungUpAt + HangUpGrace) return RelayOutcome{RelayOutcome::Failed, 0, hangUp};
        if (timeout.progressDue(now)) timeout.note(relay.progress(), now);
        if (std::optional<std::string> expired = timeout.expired(now))
            return RelayOutcome{RelayOutcome::Failed, 0, std::move(*expired)};
        std::optional<Clock::time_point> deadline = timeout.deadline();
        if (hungUpAt && (!deadline || *hungUpAt + HangUpGrace < *deadline)) deadline = *hungUpAt + HangUpGrace;

        const Relay::Round round = relay.passOnce(signals, deadline);
        if (round.waitError != 0) return RelayOutcome{RelayOutcome::Failed, 0, waitFailure(round.waitError)};
        if (round.heardFromLine) timeout.heard(Clock::now());
        if ((round.lineHungUp || round.programLetGo) && !hungUpAt) {
            hungUpAt = Clock::now();
            lineLost = round.lineHungUp;
            hangUp = round.lineHungUp ? "lost the line " + limits.lineText
                                      : limits.programName + " let go of the line but did not end";
        }
    }
}

void stopProgram(Relay& relay, Program& program, int stopSignal, milliseconds grace, const SignalWatch& signals) {
    program.askToEnd(stopSignal);
    const auto deadline = Clock::now() + grace;
    while (!program.hasEnded() && Clock::now() < deadline)
        if (relay.passOnce(signals, deadline).waitError != 0) break;
    program.kill();
}

}  // namespace drivers
