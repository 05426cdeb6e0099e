// The transfer program as a passive object: its private end of the line, its start, its state
// and its stopping. The transfer loop (transfer_loop.h) waits; the program is only asked.
//
// The driver holds the line itself and hands the program a private end: a socket pair for
// lrzsz, a pseudo-terminal for kermit. lrzsz flushes its terminal after each answer and on
// exit; on a pseudo-terminal line a flush throws away what the far end has not read yet, so
// the last XMODEM ACK was often lost and the sender waited for it forever. A socket cannot be
// flushed, and the driver writes every byte to the line and waits until the line has taken it
// before it lets go.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "base/descriptor.h"
#include "base/transfer_plan.h"
#include "run/signal_watch.h"

namespace drivers {

/// The program's side of the line, and the driver's side of it.
struct ProgramSide {
    Descriptor driverSide;   // the driver reads and writes here, non-blocking
    Descriptor programSide;  // handed to the program (socket) or held open (terminal)
    std::string error;       // why there is none
};

/// A socket pair for a program on its standard streams, a raw pseudo-terminal for one that
/// takes a terminal.
ProgramSide makeProgramSide(LineHandOver handOver);

/// Where a program that takes its line as a descriptor finds it.
inline constexpr int ProgramLineDescriptor = 3;

/// The program's name and arguments as the plan gives them, with "-l 3" first for one that
/// takes its line as a descriptor.
std::vector<std::string> programWords(const TransferPlan& plan);

/// "rz ended with status 3", "kermit was ended by signal 9".
std::string programEnding(const std::string& program, int waitStatus);

/// The transfer program, from its start to its reaping.
class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    /// Never left behind, whatever way the run is left.
    ~Program();

    /// Starts `words` with its end of the line `programSide` handed over as `handOver` says
    /// and its messages (standard error, and standard output when it is not the line) on
    /// `messages`, in `folder` unless that is empty; it gets no other descriptor and dies with
    /// the driver. Returns 0, or the errno of the fork, the change of folder or the exec.
    int start(std::vector<std::string> words, LineHandOver handOver, int programSide, int messages,
        const std::string& folder, const SignalWatch& signals);

    /// True once the program has ended; its status is then waitStatus().
    bool hasEnded();
    int waitStatus() const { return waitStatus_; }
    /// True when it ended with status 0.
    bool succeeded() const;

    /// Asks the program to end.
    void askToEnd(int stopSignal) const;
    /// SIGKILL, and the wait for the end.
    void kill();

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int waitStatus_ = 0;
};

}  // namespace drivers
