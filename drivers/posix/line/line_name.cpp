// Reading the name of a line: what XFERHUB_PORT<N> says, or the port's serial device.
#include "line/line_name.h"

#include <unistd.h>
#include <cstdlib>

namespace drivers {
namespace {

constexpr const char TelnetSuffix[] = ",telnet";

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "HOST:PORT" or "[IPV6]:PORT" of a tcp: or telnet: name.
std::string takeHostAndPort(const std::string& text, const std::string& address, LineName& name) {
    const std::string expected = " (tcp:HOST:PORT, telnet:HOST:PORT)";
    std::string::size_type colon;
    if (startsWith(address, "[")) {
        const auto closing = address.find(']');
        if (closing == std::string::npos) return text + " has no ] after the IPv6 address" + expected;
        name.host = address.substr(1, closing - 1);
        colon = closing + 1;
        if (colon >= address.size() || address[colon] != ':') return text + " has no port" + expected;
    } else {
        colon = address.rfind(':');
        if (colon == std::string::npos) return text + " has no port" + expected;
        name.host = address.substr(0, colon);
        if (name.host.find(':') != std::string::npos)
            return text + ": an IPv6 address goes in brackets, as in tcp:[::1]:23";
    }
    if (name.host.empty()) return text + " has no host" + expected;
    name.tcpPort = address.substr(colon + 1);
    if (!allDigits(name.tcpPort) || name.tcpPort.size() > 5 || std::stoul(name.tcpPort) == 0 ||
        std::stoul(name.tcpPort) > 65535)
        return text + ": the port is not a number from 1 to 65535";
    return {};
}

}  // namespace

std::string lineNameForPort(unsigned port) {
    const std::string variable = "XFERHUB_PORT" + std::to_string(port);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && value[0] != '\0') return value;
    return "/dev/ttyS" + std::to_string(port - 1);
}

LineNameResult parseLineName(const std::string& text) {
    LineName name;
    name.text = text;
    const auto refused = [](std::string error) { return LineNameResult{std::nullopt, std::move(error)}; };
    if (startsWith(text, "tcp:") || startsWith(text, "telnet:")) {
        name.kind = LineName::Tcp;
        name.telnet = startsWith(text, "telnet:");
        if (std::string problem = takeHostAndPort(text, text.substr(text.find(':') + 1), name); !problem.empty())
            return refused(problem);
        return LineNameResult{name, {}};
    }
    // stdin or fd:N, with or without ",telnet"; anything else is a device's path.
    const std::string handle = text.substr(0, text.find(','));
    if (handle != "stdin" && !startsWith(handle, "fd:")) {
        name.path = text;
        return LineNameResult{name, {}};
    }
    if (handle.size() < text.size()) {
        if (text.substr(handle.size()) != TelnetSuffix)
            return refused(text + ": the one option after stdin or fd:N is ,telnet");
        name.telnet = true;
    }
    if (handle == "stdin") {
        name.kind = LineName::StandardInput;
        name.descriptor = STDIN_FILENO;
        return LineNameResult{name, {}};
    }
    const std::string number = handle.substr(3);
    if (!allDigits(number) || number.size() > 9)
        return refused(text + " is not stdin or fd:N with N the number of a descriptor");
    name.kind = LineName::Inherited;
    name.descriptor = std::stoi(number);
    return LineNameResult{name, {}};
}

}  // namespace drivers
