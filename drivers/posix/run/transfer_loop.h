// The one loop of a transfer: it owns the line, telnet's coding, the waits, the line timeout
// and the stop signals, and asks and feeds a passive far side (far_side.h), a program or an
// engine alike. What else is to be watched meanwhile (the program's messages, the progress
// line) comes through a small interface.
#pragma once

#include <poll.h>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "line/line.h"
#include "results/progress_line.h"
#include "run/far_side.h"
#include "run/signal_watch.h"

namespace drivers {

/// What the loop watches beside the line and the far side.
class TransferWatcher {
public:
    virtual ~TransferWatcher();
    /// A descriptor to wait on as well (fd -1: none), with its events.
    virtual pollfd watched() const = 0;
    /// When the watcher next wants to be woken, if ever.
    virtual std::optional<std::chrono::steady_clock::time_point> deadline() const = 0;
    /// After every wait, with what happened on the watched descriptor.
    virtual void afterWait(short events) = 0;
    /// Bytes that moved: data to the line, data from it.
    virtual void moved(std::size_t toLine, std::size_t fromLine) = 0;
    /// How far the files have come (for the bound on progress).
    virtual ProgressMark progress() const = 0;
};

/// What bounds the loop.
struct LoopLimits {
    std::string lineText;                              // the line as named, for messages
    unsigned timeoutSeconds = 60;                      // the far end's longest silence, and the files' longest
                                                       // standstill; 0: none
    std::chrono::steady_clock::time_point quietSince;  // when the far end's silence began
};

/// How the transfer ended.
struct LoopOutcome {
    enum Kind {
        Finished,  // the far side ended by itself
        Stopped,   // a stop signal came
        Failed,    // the line's fault: lost, silent, no progress; the far side was stopped
    } kind = Finished;
    int stopSignal = 0;      // Stopped: the signal
    bool succeeded = false;  // the far side ended saying every file of its batch went whole
    std::string failure;     // Finished and not succeeded: the far side's reason; Failed: why
};

/// Runs `side` on `line` until it ends by itself, a stop signal comes, the far end stays
/// silent or the files make no progress for the timeout, or the line is lost. A far side that
/// is given up on is told so, and what it says then (a cancel) still goes out; what is queued
/// for the line goes out before the loop returns, within a few seconds (a second once stopped).
LoopOutcome runTransferLoop(
    Line& line, FarSide& side, TransferWatcher& watcher, const LoopLimits& limits, const SignalWatch& signals);

}  // namespace drivers
