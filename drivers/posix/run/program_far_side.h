// A transfer program as the loop's far side: the bytes between the line and the program's
// private end of it (program.h says why it has one), its end, and its stop.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/descriptor.h"
#include "protocols/kermit_filter.h"
#include "run/far_side.h"
#include "run/program.h"
#include "run/signal_watch.h"
#include "run/stream_gathering.h"

namespace drivers {

class ProgramFarSide : public FarSide {
public:
    /// `end` is the driver's end of the program's line, non-blocking; `name` names the program
    /// in messages; `stopSignal` asks it to end, SIGKILL follows after `stopGrace`.
    ProgramFarSide(Program& program, int end, std::string name, int stopSignal, std::chrono::milliseconds stopGrace,
        const SignalWatch& signals)
        : program_(program),
          end_(end),
          name_(std::move(name)),
          stopSignal_(stopSignal),
          stopGrace_(stopGrace),
          signals_(signals),
          mayGather_(isSocket(end)),
          fromProgram_(lineQueueMark()) {}

    std::size_t lineQueueMark() const override { return mayGather_ ? LineQueue::LargeMark : LineQueue::Mark; }
    void start(LineQueue&, Clock::time_point) override {}
    pollfd watched(const LineQueue& line) const override;
    std::optional<Clock::time_point> wakeAt(const LineQueue& line) const override;
    void afterWait(short events, LineQueue& line, Clock::time_point now) override;
    /// A program's two ways are its own: data from the line is taken whatever waits to go out
    /// (a far end, or a relay between, blocked on writing would otherwise never read it).
    bool takesData(const LineQueue&) const override { return toProgram_.empty(); }
    void received(std::string_view data, LineQueue& line, Clock::time_point now) override;
    void lineEnded(LineQueue& line, Clock::time_point now) override;
    std::optional<FarSideEnd> ended(Clock::time_point now) override;
    void abort(const std::string& reason, int stopSignal, LineQueue& line, Clock::time_point now) override;
    std::optional<Clock::time_point> stoppedBy() const override { return stoppedBy_; }
    void kill() override { program_.kill(); }
    bool mayStillSay(Clock::time_point) const override { return !programClosed_; }
    bool streaming() const override { return false; }
    bool gathering(Clock::time_point now) const override { return programStream_.gathering(now); }

    /// A Kermit transfer: the packets both ways go through protocols/kermit_filter.h, which
    /// mends kermit's over-long packets and, on a receive, cuts the path out of its answers to
    /// file headers, so that the far end learns no folder of this side.
    void filterKermitPackets(bool receiving) { kermitPackets_.emplace(receiving); }

private:
    static bool isSocket(int descriptor);
    void readFromProgram(LineQueue& line, Clock::time_point now);
    void writeToProgram();
    void passOnLineEnd();

    Program& program_;
    int end_;
    std::string name_;
    int stopSignal_;
    std::chrono::milliseconds stopGrace_;
    const SignalWatch& signals_;
    std::optional<unsigned> childSignalsLooked_;  // SIGCHLD's count when the program was last looked at
    std::string toProgram_;                       // from the line, not yet taken by the program
    bool programClosed_ = false;                  // the program's end ended (it let go, or ended)
    bool lineEnded_ = false;
    bool lineEndPassedOn_ = false;
    std::optional<Clock::time_point> hungUpAt_;  // the line or the program's end, first
    std::string hangUp_;
    std::optional<Clock::time_point> stoppedBy_;
    std::optional<protocols::kermit::PacketFilter> kermitPackets_;
    // Gathering and the large mark: only on a socket pair (lrzsz, whose sz bounds by its window
    // what it has on its way), never on a terminal (kermit); gathering only while the program
    // runs and the line is there.
    bool mayGather_;
    bool ended_ = false;
    // What sz streams goes to the line in pieces as large as the queue takes; a stream's last
    // bytes wait a moment, a file shorter than the pieces that start a stream never does.
    StreamGathering programStream_;
    std::vector<char> fromProgram_;  // a read's bytes, as many as the line's queue takes
};

}  // namespace drivers
