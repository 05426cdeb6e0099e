// The stop signals and SIGCHLD, blocked but for the waits.
#include "run/signal_watch.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace drivers {
namespace {

constexpr int StopSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t stopSignalSeen = 0;
void noteStopSignal(int signalNumber) { stopSignalSeen = signalNumber; }
volatile sig_atomic_t childSignalsSeen = 0;
void noteChildSignal(int) { childSignalsSeen = childSignalsSeen + 1; }  // and a wait ends

void handle(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

SignalWatch::SignalWatch() {
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGCHLD);
    for (const int signalNumber : StopSignals) sigaddset(&watched, signalNumber);
    sigprocmask(SIG_BLOCK, &watched, &maskBefore_);
    waitMask_ = maskBefore_;
    sigdelset(&waitMask_, SIGCHLD);
    handle(SIGCHLD, noteChildSignal, SA_NOCLDSTOP);
    int firstHandled = 0;
    for (const int signalNumber : StopSignals) {
        struct sigaction current {};
        sigaction(signalNumber, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        handle(signalNumber, noteStopSignal, 0);
        sigdelset(&waitMask_, signalNumber);
        if (firstHandled == 0) firstHandled = signalNumber;
    }
    // A driver whose caller is gone (an interpreter killed with xferhub) stops as if told
    // to, also when the caller went before this could be set.
    const pid_t caller = getppid();
    if (firstHandled != 0 && (prctl(PR_SET_PDEATHSIG, firstHandled) != 0 || getppid() != caller))
        stopSignalSeen = firstHandled;
    // A write to a far side that is gone fails with EPIPE instead of ending the driver.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipeBefore_);
}

int SignalWatch::stopSignal() const { return stopSignalSeen; }

unsigned SignalWatch::childSignals() const { return static_cast<unsigned>(childSignalsSeen); }

int SignalWatch::wait(pollfd* watched, nfds_t count, std::optional<Clock::time_point> deadline) const {
    timespec left{};
    if (deadline) {
        const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now());
        const long long nanoseconds = rest.count() > 0 ? rest.count() : 0;
        left.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
        left.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    }
    return ppoll(watched, count, deadline ? &left : nullptr, &waitMask_);
}

void SignalWatch::restoreInChild() const {
    sigaction(SIGPIPE, &pipeBefore_, nullptr);
    sigprocmask(SIG_SETMASK, &maskBefore_, nullptr);
}

}  // namespace drivers
