// TCP sockets on 127.0.0.1 for the tests of what the driver does with a TCP line.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace drivers::testing {

/// Binds `descriptor` to a free port of 127.0.0.1 and returns where it is bound (port 0 when it
/// could not bind).
inline sockaddr_in bindLoopback(int descriptor) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        address.sin_port = 0;
    return address;
}

/// Both ends of a TCP connection on 127.0.0.1, closed when it goes: `near` connected, `far`
/// accepted (-1 each when it could not be made). A buffer size of 0 leaves the system's.
struct LoopbackConnection {
    explicit LoopbackConnection(int farReceiveBuffer = 0, int nearSendBuffer = 0) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        if (farReceiveBuffer > 0)
            setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &farReceiveBuffer, sizeof farReceiveBuffer);
        const sockaddr_in address = bindLoopback(listener);
        near = socket(AF_INET, SOCK_STREAM, 0);
        if (nearSendBuffer > 0) setsockopt(near, SOL_SOCKET, SO_SNDBUF, &nearSendBuffer, sizeof nearSendBuffer);
        if (address.sin_port != 0 && listen(listener, 1) == 0 &&
            connect(near, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            far = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~LoopbackConnection() {
        close(near);
        close(far);
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    int near = -1;
    int far = -1;
};

}  // namespace drivers::testing
