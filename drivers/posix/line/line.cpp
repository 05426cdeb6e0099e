// Opening each kind of line: a serial device by its path, a descriptor the driver inherited,
// a TCP connection (line/tcp.cpp); and, where the line speaks telnet, its opening requests
// (line/telnet_negotiation.cpp).
#include "line/line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line/device.h"
#include "line/tcp.h"
#include "line/telnet_negotiation.h"

namespace drivers {
namespace {

// What a descriptor the driver inherited must be: open, for reading and writing.
std::string checkInherited(const LineName& name, int& flags) {
    flags = fcntl(name.descriptor, F_GETFL);
    if (flags < 0) return name.text + ": descriptor " + std::to_string(name.descriptor) + " is not open";
    if ((flags & O_ACCMODE) != O_RDWR)
        return name.text + ": descriptor " + std::to_string(name.descriptor) + " is not open for reading and writing";
    return {};
}

// The same file: one inode, or one character device (a terminal reached by two names).
bool sameFile(const struct stat& one, const struct stat& other) {
    if (one.st_dev == other.st_dev && one.st_ino == other.st_ino) return true;
    return S_ISCHR(one.st_mode) && S_ISCHR(other.st_mode) && one.st_rdev == other.st_rdev;
}

}  // namespace

bool standardErrorIsLine(const LineName& name) {
    struct stat error {};
    if (fstat(STDERR_FILENO, &error) != 0) return false;
    struct stat line {};
    switch (name.kind) {
    case LineName::Device: return stat(name.path.c_str(), &line) == 0 && sameFile(error, line);
    case LineName::StandardInput:
    case LineName::Inherited: return fstat(name.descriptor, &line) == 0 && sameFile(error, line);
    case LineName::Tcp: return false;
    }
    return false;
}

Line::~Line() {
    if (terminalBefore_) tcsetattr(descriptor_, TCSANOW, &*terminalBefore_);
    if (flagsBefore_) fcntl(descriptor_, F_SETFL, *flagsBefore_);
    if (noDelaySet_) {
        const int off = 0;
        setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    }
}

std::string Line::open(const LineName& name, std::optional<unsigned> speed, unsigned timeoutSeconds) {
    switch (name.kind) {
    case LineName::Device: {
        OpenedLine opened = openSerialLine(name.path, speed);
        if (opened.descriptor < 0) return opened.error;
        owned_.reset(opened.descriptor);
        break;
    }
    case LineName::Tcp:
        if (std::string problem = connectTcp(name, timeoutSeconds, owned_); !problem.empty()) return problem;
        break;
    case LineName::StandardInput:
    case LineName::Inherited:
        if (std::string problem = adoptInherited(name); !problem.empty()) return problem;
        break;
    }
    if (owned_.isOpen()) descriptor_ = owned_.get();
    quietSince = std::chrono::steady_clock::now();
    if (name.telnet) return startTelnet(*this, name, timeoutSeconds);
    return {};
}

std::string Line::adoptInherited(const LineName& name) {
    int flags = 0;
    if (std::string problem = checkInherited(name, flags); !problem.empty()) return problem;
    descriptor_ = name.descriptor;
    // The caller's descriptor is the driver's alone: the transfer program never gets it.
    fcntl(name.descriptor, F_SETFD, FD_CLOEXEC);
    flagsBefore_ = flags;
    fcntl(name.descriptor, F_SETFL, flags | O_NONBLOCK);
    termios settings{};
    if (tcgetattr(name.descriptor, &settings) == 0) {
        terminalBefore_ = settings;
        setRaw(settings);
        tcsetattr(name.descriptor, TCSANOW, &settings);
    }
    // A board's connection to its caller: each small answer (a ZMODEM header, an ACK) goes out
    // at once, not held by Nagle's rule until the far end's delayed acknowledgement (about
    // 40 ms a file in a batch); the board gets the socket back as it was.
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    if (getsockopt(name.descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0 && noDelay == 0) {
        const int on = 1;
        noDelaySet_ = setsockopt(name.descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
    }
    return {};
}

}  // namespace drivers
