// The bytes between the line and a transfer program, and its end.
#include "run/program_far_side.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace drivers {
namespace {

// How long a program has to end by itself once the line or its own end has hung up: a far end
// that closes the line after its last answer is no failure.
constexpr std::chrono::milliseconds HangUpGrace{2000};

constexpr short Readable = POLLIN | POLLHUP | POLLERR;
constexpr short Writable = POLLOUT | POLLHUP | POLLERR;

}  // namespace

bool ProgramFarSide::isSocket(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

pollfd ProgramFarSide::watched(const LineQueue& line) const {
    pollfd slot{end_, 0, 0};
    if (!programClosed_ && !line.full() && !gathering(Clock::now())) slot.events |= POLLIN;
    if (!toProgram_.empty()) slot.events |= POLLOUT;
    if (slot.events == 0) slot.fd = -1;
    return slot;
}

std::optional<FarSide::Clock::time_point> ProgramFarSide::wakeAt(const LineQueue&) const {
    if (stoppedBy_) return stoppedBy_;
    if (hungUpAt_) return *hungUpAt_ + HangUpGrace;
    return programStream_.until();
}

void ProgramFarSide::afterWait(short events, LineQueue& line, Clock::time_point now) {
    if ((events & Writable) && !toProgram_.empty()) writeToProgram();
    if (!programStream_.gathering(now)) programStream_.stop();  // looked at in the next wait
    if (!(events & Readable) || programClosed_ || line.full()) return;
    readFromProgram(line, now);
}

// What the program says goes on in pieces as large as the line queue takes; once it streams,
// its end is let gather (stream_gathering.h).
void ProgramFarSide::readFromProgram(LineQueue& line, Clock::time_point now) {
    const std::size_t room = std::min(line.room(), fromProgram_.size());
    char* const bytes = fromProgram_.data();
    const ssize_t got = read(end_, bytes, room);
    if (got > 0) {
        const auto length = static_cast<std::size_t>(got);
        const std::string_view said(bytes, length);
        if (kermitPackets_) line.send(kermitPackets_->fromProgram(said));
        else line.send(said);
        // A read that filled the room leaves more behind: it is read again at once.
        programStream_.read(length, length < room, mayGather_ && !ended_ && !stoppedBy_ && !hungUpAt_, now);
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (kermitPackets_) line.send(kermitPackets_->heldFromProgram());
    programClosed_ = true;
    if (!hungUpAt_) {
        hungUpAt_ = now;
        hangUp_ = name_ + " let go of the line but did not end";
    }
}

// What the line sends goes to the program at once where it takes it; only the rest waits.
void ProgramFarSide::received(std::string_view data, LineQueue&, Clock::time_point) {
    // The far end said something: what the program says to it may be its answer, and goes on
    // at once.
    programStream_.stop();
    if (kermitPackets_) toProgram_ += kermitPackets_->fromFarEnd(data);
    else toProgram_.append(data);
    writeToProgram();
}

void ProgramFarSide::writeToProgram() {
    const ssize_t put = write(end_, toProgram_.data(), toProgram_.size());
    if (put > 0) toProgram_.erase(0, static_cast<std::size_t>(put));
    else if (put < 0 && errno != EAGAIN && errno != EINTR) toProgram_.clear();  // the program's end is gone
    passOnLineEnd();
}

void ProgramFarSide::lineEnded(LineQueue&, Clock::time_point now) {
    lineEnded_ = true;
    if (kermitPackets_) {
        toProgram_ += kermitPackets_->heldFromFarEnd();
        writeToProgram();
    }
    programStream_.stop();
    if (!hungUpAt_) {
        hungUpAt_ = now;
        hangUp_ = "the line hung up";
    }
    passOnLineEnd();
}

// Once the line has ended and its last bytes are with the program, the program's end of a
// socket pair ends too: a program waiting for more (rz for a closing "OO" that never comes)
// ends as it would on a line that hung up. A terminal has no half close.
void ProgramFarSide::passOnLineEnd() {
    if (lineEndPassedOn_ || !lineEnded_ || !toProgram_.empty()) return;
    shutdown(end_, SHUT_WR);
    lineEndPassedOn_ = true;
}

std::optional<FarSideEnd> ProgramFarSide::ended(Clock::time_point now) {
    // Reaping is asked for only after a SIGCHLD: not a system call for every wait.
    const unsigned childSignals = signals_.childSignals();
    const bool look = childSignalsLooked_ != childSignals;
    childSignalsLooked_ = childSignals;
    if (look && program_.hasEnded()) {
        // What it said last is read at once while the loop drains the line.
        ended_ = true;
        programStream_.stop();
        return FarSideEnd{program_.succeeded(), programEnding(name_, program_.waitStatus()), false};
    }
    if (hungUpAt_ && !stoppedBy_ && now >= *hungUpAt_ + HangUpGrace) return FarSideEnd{false, hangUp_, true};
    return std::nullopt;
}

void ProgramFarSide::abort(const std::string&, int, LineQueue&, Clock::time_point now) {
    programStream_.stop();
    program_.askToEnd(stopSignal_);
    stoppedBy_ = now + stopGrace_;
}

}  // namespace drivers
