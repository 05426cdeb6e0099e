// A stand-in for the command interpreter and for the outside transfer programs. It records how
// it was started, then ends as told, all through its environment:
//   XH_RECORD_DIR   directory that receives one record per run, named <pid>.run: each argument
//                   (argv[0] first) followed by a NUL byte, then one line "SIGINT=... SIGQUIT=...
//                   blocked=..." with the dispositions and signal mask it started with.
//                   The record appears at once, complete (written aside, then renamed).
//   XH_HOLD         when set: after recording, wait for SIGUSR1 before ending.
//   XH_EXIT_STATUS  the exit status (0 when unset).
//   XH_END_BY_SIGNAL  a signal number: end by that signal instead of exiting.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

namespace {

std::string dispositionOf(int signalNumber) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    if (current.sa_handler == SIG_IGN) return "ignored";
    if (current.sa_handler == SIG_DFL) return "default";
    return "caught";
}

std::string blockedSignals(const sigset_t& mask) {
    std::string names;
    const struct {
        int number;
        const char* name;
    } watched[] = {{SIGINT, "INT"}, {SIGQUIT, "QUIT"}, {SIGCHLD, "CHLD"}, {SIGUSR1, "USR1"}};
    for (const auto& signal : watched) {
        if (sigismember(&mask, signal.number) != 1) continue;
        if (!names.empty()) names += ',';
        names += signal.name;
    }
    return names.empty() ? "none" : names;
}

bool writeRecord(const char* directory, int argc, char** argv, const sigset_t& startMask) {
    std::string record;
    for (int i = 0; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    record += "SIGINT=" + dispositionOf(SIGINT) + " SIGQUIT=" + dispositionOf(SIGQUIT) +
              " blocked=" + blockedSignals(startMask) + "\n";
    const std::string final = std::string(directory) + "/" + std::to_string(getpid()) + ".run";
    const std::string aside = final + ".part";
    const int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    close(fd);
    return written && rename(aside.c_str(), final.c_str()) == 0;
}

void onRelease(int) {}

}  // namespace

int main(int argc, char** argv) {
    sigset_t startMask;
    sigprocmask(SIG_SETMASK, nullptr, &startMask);

    // No core files from the runs that end by SIGQUIT.
    const struct rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    // Ready for the release before the record announces this process.
    const bool hold = getenv("XH_HOLD") != nullptr;
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, SIGUSR1);
    if (hold) {
        sigprocmask(SIG_BLOCK, &release, nullptr);
        struct sigaction handler {};
        handler.sa_handler = onRelease;
        sigaction(SIGUSR1, &handler, nullptr);
    }

    const char* directory = getenv("XH_RECORD_DIR");
    if (directory != nullptr && !writeRecord(directory, argc, argv, startMask)) {
        perror("stand-in: cannot write its record");
        return 120;
    }

    if (hold) {
        alarm(30);  // a test that never releases it must not hang forever
        sigset_t waitMask;
        sigprocmask(SIG_SETMASK, nullptr, &waitMask);
        sigdelset(&waitMask, SIGUSR1);
        sigsuspend(&waitMask);
    }

    if (const char* signalText = getenv("XH_END_BY_SIGNAL")) {
        const int signalNumber = atoi(signalText);
        signal(signalNumber, SIG_DFL);
        sigset_t unblock;
        sigemptyset(&unblock);
        sigaddset(&unblock, signalNumber);
        sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
        raise(signalNumber);
    }
    const char* statusText = getenv("XH_EXIT_STATUS");
    return statusText != nullptr ? atoi(statusText) : 0;
}
