// A transfer program as the loop's far side: the bytes between the line and the program's
// private end of it (program.h says why it has one), its end, and its stop.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/descriptor.h"
#include "protocols/kermit_filter.h"
#include "run/far_side.h"
#include "run/program.h"
#include "run/signal_watch.h"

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
          mayGather_(isSocket(end)) {}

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
    bool gathering(Clock::time_point now) const override { return gatherUntil_ && now < *gatherUntil_; }

    /// A Kermit transfer: the packets both ways go through protocols/kermit_filter.h, which
    /// mends kermit's over-long packets and, on a receive, cuts the path out of its answers to
    /// file headers, so that the far end learns no folder of this side.
    void filterKermitPackets(bool receiving) { kermitPackets_.emplace(receiving); }

    /// While a program streams (StreamPieces reads in a row of at least StreamPiece bytes each),
    /// its end is left unread for this long after each catching up, or until the far end says
    /// something, so that what it writes meanwhile goes to the line in one piece and not in one
    /// for each of its writes. A stream's last bytes wait as long; a file shorter than the
    /// pieces that start a stream never does, and an answer to the far end never waits.
    static constexpr std::chrono::microseconds GatherFor{50};
    static constexpr std::size_t StreamPiece = 1024;  // a data subpacket of sz's
    static constexpr unsigned StreamPieces = 16;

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
    // Gathering: only on a socket pair (lrzsz), never on a terminal (kermit), and only while
    // the program runs and the line is there.
    bool mayGather_;
    bool ended_ = false;
    unsigned piecesInRow_ = 0;  // the program's reads in a row that brought a stream piece
    std::optional<Clock::time_point> gatherUntil_;
};

}  // namespace drivers
