// A TCP connection, raw or for telnet: the first address of HOST:PORT that takes it.
#include "line/tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/io.h"

namespace drivers {

using Clock = std::chrono::steady_clock;

std::string connectTcp(const LineName& name, unsigned timeoutSeconds, Descriptor& connection) {
    const std::string where = name.text.substr(name.text.find(':') + 1);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (const int error = getaddrinfo(name.host.c_str(), name.tcpPort.c_str(), &hints, &addresses); error != 0)
        return "cannot connect to " + where + ": " + gai_strerror(error);
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    std::string problem = "cannot connect to " + where + ": no address";
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        Descriptor attempt{
            socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol)};
        if (!attempt.isOpen()) {
            problem = "cannot connect to " + where + ": " + std::strerror(errno);
            continue;
        }
        int error = connect(attempt.get(), address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd connecting{attempt.get(), POLLOUT, 0};
            int ready;
            while ((ready = poll(&connecting, 1, timeoutSeconds > 0 ? millisecondsUntil(deadline) : -1)) < 0 &&
                   errno == EINTR) {}
            if (ready == 0) {
                problem = "no answer from " + where + " within " + std::to_string(timeoutSeconds) + " seconds";
                break;
            }
            socklen_t length = sizeof error;
            getsockopt(attempt.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (error != 0) {
            problem = "cannot connect to " + where + ": " + std::strerror(error);
            continue;
        }
        // Protocol packets go out as they are written, not gathered up.
        const int on = 1;
        setsockopt(attempt.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connection = std::move(attempt);
        problem.clear();
        break;
    }
    freeaddrinfo(addresses);
    return problem;
}

}  // namespace drivers
