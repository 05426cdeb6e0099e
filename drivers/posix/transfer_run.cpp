#include "transfer_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "serial_line.h"

namespace drivers {
namespace {

using Clock = std::chrono::steady_clock;

int childEndedPipe[2] = {-1, -1};

void noteChildEnded(int) {
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t ignored = write(childEndedPipe[1], "x", 1);
    errno = savedErrno;
}

int fail(const TransferSettings& settings, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", settings.driverName.c_str(), message.c_str());
    return 1;
}

void setNonBlocking(int descriptor) { fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK); }
void setCloseOnExec(int descriptor) { fcntl(descriptor, F_SETFD, FD_CLOEXEC); }

// The program's end of the line, and what the driver keeps of it.
struct ProgramEnd {
    int driverSide = -1;   // the driver reads and writes here
    int programSide = -1;  // handed to the program (socket) or held open (terminal)
    std::string terminalName;
    std::string error;
};

ProgramEnd makeProgramEnd(LineHandOver handOver) {
    ProgramEnd end;
    if (handOver == LineHandOver::StandardStreams) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            end.error = std::string("cannot make a socket pair: ") + std::strerror(errno);
            return end;
        }
        end.driverSide = pair[0];
        end.programSide = pair[1];
    } else {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
            end.error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
            if (master >= 0) close(master);
            return end;
        }
        setCloseOnExec(master);
        end.terminalName = ptsname(master);
        // Held open for the whole run, so that the terminal never hangs up between the
        // program's opening and closing it.
        end.programSide = open(end.terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (end.programSide < 0) {
            end.error = "cannot open " + end.terminalName + ": " + std::strerror(errno);
            close(master);
            return end;
        }
        termios raw{};
        tcgetattr(end.programSide, &raw);
        cfmakeraw(&raw);
        tcsetattr(end.programSide, TCSANOW, &raw);
        end.driverSide = master;
    }
    setNonBlocking(end.driverSide);
    return end;
}

// Bytes on their way from one descriptor to the other.
struct Passage {
    Passage(int source, int destination) : from(source), to(destination) {}

    int from;
    int to;
    char bytes[8192] = {};
    std::size_t length = 0;
    std::size_t written = 0;
    bool fromClosed = false;

    bool holdsBytes() const { return written < length; }

    // Returns the number of bytes read, 0 when nothing came or the source ended.
    std::size_t fill() {
        const ssize_t got = read(from, bytes, sizeof bytes);
        if (got > 0) {
            length = static_cast<std::size_t>(got);
            written = 0;
            return length;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) fromClosed = true;
        return 0;
    }

    void drain() {
        const ssize_t put = write(to, bytes + written, length - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        else if (put < 0 && errno != EAGAIN && errno != EINTR) written = length;  // the far side is gone
    }
};

// Writes what is held to the line, waiting for it to take the bytes; gives up after a few
// seconds of refusal.
void deliverAll(Passage& passage) {
    while (passage.holdsBytes()) {
        pollfd writable{passage.to, POLLOUT, 0};
        if (poll(&writable, 1, 5000) <= 0) return;
        passage.drain();
    }
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

bool childHasEnded(pid_t child, int& waitStatus) {
    char note[64];
    while (read(childEndedPipe[0], note, sizeof note) > 0) {
    }
    return waitpid(child, &waitStatus, WNOHANG) == child;
}

int stopChild(pid_t child) {
    kill(child, SIGTERM);
    int waitStatus = 0;
    for (int tenth = 0; tenth < 30; ++tenth) {
        if (waitpid(child, &waitStatus, WNOHANG) == child) return statusOf(waitStatus);
        usleep(100000);
    }
    kill(child, SIGKILL);
    waitpid(child, &waitStatus, 0);
    return statusOf(waitStatus);
}

std::string unreadableFile(const std::vector<std::string>& files) {
    for (const std::string& name : files) {
        struct stat status {};
        if (stat(name.c_str(), &status) != 0) return "cannot read " + name + ": " + std::strerror(errno);
        if (!S_ISREG(status.st_mode)) return name + " is not a file";
        if (access(name.c_str(), R_OK) != 0) return "cannot read " + name + ": " + std::strerror(errno);
    }
    return {};
}

// Starts the plan's program on its end of the line; returns its process id, or -1.
pid_t startProgram(const TransferPlan& plan, const ProgramEnd& programEnd, const TransferSettings& settings) {
    std::vector<std::string> words{plan.program};
    if (plan.lineHandOver == LineHandOver::NamedTerminal) {
        words.push_back("-l");
        words.push_back(programEnd.terminalName);
    }
    words.insert(words.end(), plan.arguments.begin(), plan.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child != 0) return child;
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGCHLD, SIG_DFL);
    if (plan.lineHandOver == LineHandOver::StandardStreams) {
        dup2(programEnd.programSide, STDIN_FILENO);
        dup2(programEnd.programSide, STDOUT_FILENO);
    }
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "%s: cannot run %s: %s\n", settings.driverName.c_str(), argv[0], std::strerror(errno));
    _exit(127);
}

struct RelayEnd {
    bool programEnded = false;
    int waitStatus = 0;   // when the program ended
    std::string failure;  // otherwise: why the driver stopped it
};

// Passes bytes between the line and the program until the program ends, or until the far end
// fails to answer or the line falls silent.
RelayEnd relayUntilProgramEnds(Passage& fromLine, Passage& toLine, pid_t child, const TransferSettings& settings) {
    const int line = fromLine.from;
    const int program = toLine.from;
    bool heardFromLine = false;
    const auto limit = std::chrono::seconds(settings.lineTimeoutSeconds);
    auto lastByte = Clock::now();  // the start, until a byte passes
    for (;;) {
        pollfd watched[3] = {{childEndedPipe[0], POLLIN, 0}, {line, 0, 0}, {program, 0, 0}};
        if (!fromLine.fromClosed && !fromLine.holdsBytes()) watched[1].events |= POLLIN;
        if (toLine.holdsBytes()) watched[1].events |= POLLOUT;
        if (!toLine.fromClosed && !toLine.holdsBytes()) watched[2].events |= POLLIN;
        if (fromLine.holdsBytes()) watched[2].events |= POLLOUT;
        if (watched[1].events == 0) watched[1].fd = -1;
        if (watched[2].events == 0) watched[2].fd = -1;

        int timeout = -1;
        if (settings.lineTimeoutSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lastByte + limit - Clock::now());
            if (left.count() <= 0) {
                const std::string seconds = std::to_string(settings.lineTimeoutSeconds);
                return RelayEnd{false, 0,
                                heardFromLine ? settings.linePath + " was silent for " + seconds + " seconds"
                                              : "no answer on " + settings.linePath + " within " + seconds + " seconds"};
            }
            timeout = static_cast<int>(left.count());
        }
        if (poll(watched, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            return RelayEnd{false, 0, std::string("cannot wait for the line: ") + std::strerror(errno)};
        }

        int waitStatus = 0;
        if (watched[0].revents != 0 && childHasEnded(child, waitStatus)) return RelayEnd{true, waitStatus, {}};
        if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) && !fromLine.holdsBytes() && fromLine.fill() > 0) {
            heardFromLine = true;
            lastByte = Clock::now();
        }
        // Before the far end has answered, the program's own calls do not count: it may
        // call into a line that nobody listens to for minutes.
        if ((watched[2].revents & (POLLIN | POLLHUP | POLLERR)) && !toLine.holdsBytes() && toLine.fill() > 0 &&
            heardFromLine) {
            lastByte = Clock::now();
        }
        if (watched[1].revents & POLLOUT) toLine.drain();
        if (watched[2].revents & POLLOUT) fromLine.drain();
    }
}

// After the program's end: whatever it wrote last still goes out, and the line is let go only
// when it has taken every byte and the program's end has stayed quiet for a moment.
void sendWhatIsLeft(Passage& toLine) {
    deliverAll(toLine);
    for (;;) {
        pollfd readable{toLine.from, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0 || toLine.fill() == 0) break;
        deliverAll(toLine);
    }
    tcdrain(toLine.to);
}

}  // namespace

int runTransfer(const TransferPlan& plan, const TransferSettings& settings) {
    if (std::string problem = unreadableFile(plan.filesToSend); !problem.empty()) return fail(settings, problem);
    const OpenedLine line = openSerialLine(settings.linePath, plan.speed);
    if (line.descriptor < 0) return fail(settings, line.error);
    const ProgramEnd programEnd = makeProgramEnd(plan.lineHandOver);
    if (!programEnd.error.empty()) return fail(settings, programEnd.error);

    if (pipe2(childEndedPipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(settings, "cannot make a pipe");
    struct sigaction onChildEnd {};
    onChildEnd.sa_handler = noteChildEnded;
    sigemptyset(&onChildEnd.sa_mask);
    onChildEnd.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &onChildEnd, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const pid_t child = startProgram(plan, programEnd, settings);
    if (child < 0) return fail(settings, "cannot start " + plan.program + ": " + std::strerror(errno));
    if (plan.lineHandOver == LineHandOver::StandardStreams) close(programEnd.programSide);

    Passage fromLine{line.descriptor, programEnd.driverSide};
    Passage toLine{programEnd.driverSide, line.descriptor};
    const RelayEnd end = relayUntilProgramEnds(fromLine, toLine, child, settings);
    if (!end.programEnded) {
        stopChild(child);
        return fail(settings, end.failure);
    }
    sendWhatIsLeft(toLine);
    close(line.descriptor);
    return statusOf(end.waitStatus);
}

}  // namespace drivers
