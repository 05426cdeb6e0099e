// The POSIX host: the interpreter started in a process group of its own, waited for, and
// stopped together with everything it started when xferhub is asked to stop.
#include "platform/posix/interpreter_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using platform::posix::InterpreterEnd;

// How long a stopped chain has to end on its own before what is left of it is killed: time
// for a driver to stop its transfer program (SIGTERM, then SIGKILL after its own grace).
constexpr long long StopGraceMilliseconds = 3000;
// How often the group is looked at while it ends: its members are xferhub's children only
// once orphaned, and only where xferhub can adopt them.
constexpr long long GroupCheckMilliseconds = 20;

// A wait status that is neither an exit nor a signal: the interpreter's end could not be learned.
constexpr int StatusUnknown = 0x7f7f;

long long nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

timespec span(long long milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    return timespec{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
}

bool isStopSignal(int signalNumber) { return signalNumber == SIGTERM || signalNumber == SIGHUP; }

// The controlling terminal, open, when xferhub's group is its foreground (Ctrl-C would reach
// xferhub's group there); otherwise -1.
int foregroundTerminal() {
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    if (tcgetpgrp(terminal) == getpgrp()) return terminal;
    close(terminal);
    return -1;
}

// What xferhub changes about its signals while the interpreter runs, and puts back after.
struct SignalsDuringRun {
    struct sigaction interruptBefore {};
    struct sigaction quitBefore {};
    struct sigaction childBefore {};
    sigset_t maskBefore{};
    sigset_t acted{};  // blocked and taken with sigtimedwait: SIGCHLD and what is passed on

    // `passKeyboardOn`: Ctrl-C and Ctrl-\ are passed on to the interpreter's group rather
    // than ignored. Signals ignored when xferhub started stay ignored, and are not passed on.
    explicit SignalsDuringRun(bool passKeyboardOn) {
        sigaction(SIGINT, nullptr, &interruptBefore);
        sigaction(SIGQUIT, nullptr, &quitBefore);
        sigemptyset(&acted);
        sigaddset(&acted, SIGCHLD);
        const int stopSignals[] = {SIGTERM, SIGHUP};
        for (const int signalNumber : stopSignals) {
            struct sigaction current {};
            sigaction(signalNumber, nullptr, &current);
            if (current.sa_handler != SIG_IGN) sigaddset(&acted, signalNumber);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (passKeyboardOn && interruptBefore.sa_handler != SIG_IGN) sigaddset(&acted, SIGINT);
        else sigaction(SIGINT, &ignore, nullptr);
        if (passKeyboardOn && quitBefore.sa_handler != SIG_IGN) sigaddset(&acted, SIGQUIT);
        else sigaction(SIGQUIT, &ignore, nullptr);
        // Inherited as ignored, SIGCHLD would make the system reap the interpreter on its own,
        // and its status would be lost.
        struct sigaction childDefault {};
        childDefault.sa_handler = SIG_DFL;
        sigemptyset(&childDefault.sa_mask);
        sigaction(SIGCHLD, &childDefault, &childBefore);
        sigset_t blocked = acted;
        // Taking the terminal back from the background must not stop xferhub.
        sigaddset(&blocked, SIGTTOU);
        sigprocmask(SIG_BLOCK, &blocked, &maskBefore);
    }

    /// In the forked child before exec: the signals as xferhub was started with them.
    void restoreInChild() const {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        if (interruptBefore.sa_handler != SIG_IGN) sigaction(SIGINT, &defaults, nullptr);
        if (quitBefore.sa_handler != SIG_IGN) sigaction(SIGQUIT, &defaults, nullptr);
        sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    }

    ~SignalsDuringRun() {
        sigaction(SIGINT, &interruptBefore, nullptr);
        sigaction(SIGQUIT, &quitBefore, nullptr);
        sigaction(SIGCHLD, &childBefore, nullptr);
        sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    }
};

// Returns the child's process id, or -1 with `error` set. The exec's error comes back through
// a pipe that closes unread when the exec succeeds.
pid_t startInOwnGroup(const char* path, char* const argv[], char* const environment[], int terminal,
    const SignalsDuringRun& signals, int& error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
#ifdef PR_SET_PDEATHSIG
        // Killed with xferhub, even when xferhub is killed outright (the drivers stop in turn
        // when their caller is gone); an xferhub already gone has nobody left to serve.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
#endif
        setpgid(0, 0);
        if (terminal >= 0) tcsetpgrp(terminal, getpid());
        signals.restoreInChild();
        execve(path, argv, environment);
        const int execError = errno;
        [[maybe_unused]] const ssize_t ignored = write(report[1], &execError, sizeof execError);
        _exit(127);
    }
    if (child < 0) error = errno;
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return -1;
    }
    // Done on both sides, so that the group exists whichever runs first.
    setpgid(child, child);
    int execError = 0;
    ssize_t got;
    while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {}
    close(report[0]);
    if (got != static_cast<ssize_t>(sizeof execError)) return child;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    error = execError;
    return -1;
}

// On Linux, what the interpreter started and left behind becomes xferhub's to reap, so that
// the group empties as soon as its members end, whoever the system's reaper is.
void adoptOrphans() {
#ifdef PR_SET_CHILD_SUBREAPER
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

enum class Reaped { Others, InterpreterStopped, InterpreterEnded };

// Reaps every child that has ended, and tells whether the interpreter (`group`) ended or was
// stopped (Ctrl-Z) among them.
Reaped reapEnded(pid_t group, int& waitStatus) {
    Reaped interpreter = Reaped::Others;
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(-1, &status, WNOHANG | WUNTRACED);
        if (reaped == 0 || (reaped < 0 && errno == ECHILD)) return interpreter;
        if (reaped < 0) {
            if (errno == EINTR) continue;
            waitStatus = StatusUnknown;
            return Reaped::InterpreterEnded;
        }
        if (reaped != group) continue;
        if (WIFSTOPPED(status)) {
            interpreter = Reaped::InterpreterStopped;
        } else {
            waitStatus = status;
            interpreter = Reaped::InterpreterEnded;
        }
    }
}

// Ctrl-Z stopped the interpreter's group, which held the terminal: xferhub's group stops too,
// as it did when the interpreter ran in it, so that the shell that started it has the
// terminal back. Continued in the foreground, xferhub hands the terminal on again; either way
// the interpreter's group is continued with it.
void suspendAlongside(pid_t group, int terminal) {
    if (tcgetpgrp(terminal) == group) tcsetpgrp(terminal, getpgrp());
    kill(0, SIGTSTP);
    if (tcgetpgrp(terminal) == getpgrp()) tcsetpgrp(terminal, group);
    kill(-group, SIGCONT);
}

// Waits for the interpreter, passing on what it acts on. After a stop, or when a signal ended
// the interpreter, the rest of its group has the grace to end, then is killed. `terminal`:
// the terminal whose foreground the group holds, or -1.
void waitForGroup(pid_t group, int terminal, const sigset_t& acted, InterpreterEnd& end) {
    long long killAt = -1;
    const auto takeSignal = [&](int signalNumber) {
        if (signalNumber <= 0 || signalNumber == SIGCHLD) return;
        if (isStopSignal(signalNumber) && end.stopSignal == 0) {
            end.stopSignal = signalNumber;
            killAt = nowMilliseconds() + StopGraceMilliseconds;
        }
        kill(-group, signalNumber);
    };
    for (;;) {
        const Reaped reaped = reapEnded(group, end.waitStatus);
        if (reaped == Reaped::InterpreterEnded) break;
        if (reaped == Reaped::InterpreterStopped && terminal >= 0 && end.stopSignal == 0)
            suspendAlongside(group, terminal);
        if (killAt >= 0 && nowMilliseconds() >= killAt) {
            kill(-group, SIGKILL);
            killAt = -1;
        }
        const timespec untilKill = span(killAt - nowMilliseconds());
        siginfo_t info;
        takeSignal(sigtimedwait(&acted, &info, killAt >= 0 ? &untilKill : nullptr));
    }
    if (end.stopSignal == 0 && !WIFSIGNALED(end.waitStatus)) return;
    if (killAt < 0) killAt = nowMilliseconds() + StopGraceMilliseconds;
    int ignored = 0;
    while (kill(-group, 0) == 0 && nowMilliseconds() < killAt) {
        const timespec step = span(GroupCheckMilliseconds);
        siginfo_t info;
        takeSignal(sigtimedwait(&acted, &info, &step));
        reapEnded(group, ignored);
    }
    kill(-group, SIGKILL);
}

}  // namespace

namespace platform::posix {

InterpreterEnd runInterpreter(const char* path, char* const argv[], char* const environment[]) {
    InterpreterEnd end;
    const int terminal = foregroundTerminal();
    const SignalsDuringRun signals(terminal < 0 && getpgrp() == getpid());
    adoptOrphans();
    const pid_t group = startInOwnGroup(path, argv, environment, terminal, signals, end.startError);
    if (group > 0) waitForGroup(group, terminal, signals.acted, end);
    if (terminal >= 0) {
        if (tcgetpgrp(terminal) != getpgrp()) tcsetpgrp(terminal, getpgrp());
        close(terminal);
    }
    return end;
}

}  // namespace platform::posix
