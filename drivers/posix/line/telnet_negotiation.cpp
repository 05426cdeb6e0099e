// The opening of a telnet line, before the transfer loop begins.
#include "line/telnet_negotiation.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/io.h"

namespace drivers {

std::string startTelnet(Line& line, const LineName& name, unsigned timeoutSeconds) {
    // A connection handed over is a caller's: the driver is its server.
    TelnetCodec& telnet =
        line.telnet.emplace(name.kind == LineName::Tcp ? TelnetCodec::Role::Client : TelnetCodec::Role::Server);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeoutSeconds > 0) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    if (!writeAll(line.get(), telnet.opening(), deadline))
        return "cannot write to " + name.text + ": " + std::strerror(errno);
    return {};
}

}  // namespace drivers
