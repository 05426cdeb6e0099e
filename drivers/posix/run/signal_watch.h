// The signals of a run. SIGCHLD and the stop signals (SIGTERM, SIGHUP, SIGINT) are blocked for
// the whole run and let in only while the driver waits (ppoll with the mask of before the run),
// so none can slip in between a check and the wait after it. A stop signal the driver was
// started with ignored (nohup, a background job of a shell) is left alone.
#pragma once

#include <poll.h>
#include <signal.h>
#include <chrono>
#include <optional>

namespace drivers {

class SignalWatch {
public:
    using Clock = std::chrono::steady_clock;
    SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    /// 0, or the stop signal that came.
    int stopSignal() const;
    /// How many times SIGCHLD came: a child can only have ended when this has changed.
    unsigned childSignals() const;

    /// Waits until one of `watched` is ready, a signal comes or `deadline` passes. Returns what
    /// ppoll returns: the number ready, 0 at the deadline, -1 with errno EINTR after a signal.
    int wait(pollfd* watched, nfds_t count, std::optional<Clock::time_point> deadline) const;

    /// In the forked child before exec: the signals as the driver was started with them.
    void restoreInChild() const;

private:
    sigset_t maskBefore_{};
    sigset_t waitMask_{};
    struct sigaction pipeBefore_ {};
};

}  // namespace drivers
