// What the kernel tells of the line's output queue, and the wait while it is over the mark.
#include "run/line_pace.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

namespace drivers {

LinePace::LinePace(int descriptor) : descriptor_(descriptor), kind_(Kind::Other) {
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return;
    if (isatty(descriptor)) {
        kind_ = Kind::Terminal;
    } else if (S_ISSOCK(status.st_mode)) {
        int protocol = 0;
        socklen_t length = sizeof protocol;
        const bool tcp =
            getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 && protocol == IPPROTO_TCP;
        kind_ = tcp ? Kind::TcpSocket : Kind::Socket;
    }
}

std::size_t LinePace::kernelQueued() const {
    int queued = 0;
    switch (kind_) {
    case Kind::Terminal:
        if (ioctl(descriptor_, TIOCOUTQ, &queued) != 0) return 0;
        break;
    case Kind::TcpSocket:
        // What has not left yet; what is on its way to the far end is the network's.
        if (ioctl(descriptor_, SIOCOUTQNSD, &queued) != 0) return 0;
        break;
    case Kind::Socket:
        if (ioctl(descriptor_, SIOCOUTQ, &queued) != 0) return 0;
        break;
    case Kind::Other: return 0;
    }
    return queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

void LinePace::looked(std::size_t kernel, bool wroteSince) {
    if (kernel > 0) mark_ = protocols::LineAhead;
    else if (wroteSince) mark_ = std::min(mark_ * 2, LargestMark);
}

LinePace::~LinePace() {
    if (lowMark_) setsockopt(descriptor_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowMarkBefore_, sizeof lowMarkBefore_);
}

bool LinePace::markByWritability() {
    if (kind_ == Kind::TcpSocket && !lowMark_) {
        socklen_t length = sizeof lowMarkBefore_;
        int mark = static_cast<int>(protocols::LineAhead);
        lowMark_ = getsockopt(descriptor_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowMarkBefore_, &length) == 0 &&
                   setsockopt(descriptor_, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, sizeof mark) == 0;
    }
    return writableIsTheMark();
}

std::chrono::microseconds LinePace::nextWait() {
    const std::chrono::microseconds wait = wait_;
    wait_ = std::min(wait_ * 2, LongestWait);
    return wait;
}

}  // namespace drivers
