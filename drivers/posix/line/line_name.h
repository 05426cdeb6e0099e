// The name of a port's line as callers hand it over: XFERHUB_PORT<N> names a serial device,
// the driver's standard input, an inherited descriptor or a TCP connection, any but the device
// optionally speaking telnet. Pure, but for reading the environment.
#pragma once

#include <optional>
#include <string>

namespace drivers {

/// XFERHUB_PORT<port> when set and not empty, otherwise /dev/ttyS<port-1>.
std::string lineNameForPort(unsigned port);

struct LineName {
    enum Kind { Device, StandardInput, Inherited, Tcp } kind = Device;
    std::string text;     // as given, for messages
    std::string path;     // Device
    int descriptor = -1;  // StandardInput (0) and Inherited
    std::string host;     // Tcp, without brackets
    std::string tcpPort;  // Tcp, decimal
    bool telnet = false;
};

struct LineNameResult {
    std::optional<LineName> name;
    std::string error;  // one line, when there is no name
};

/// Reads a line's name: "stdin", "fd:N", "tcp:HOST:PORT", "telnet:HOST:PORT", "stdin,telnet",
/// "fd:N,telnet"; anything else is the path of a serial device. HOST may be a name, an IPv4
/// address or an IPv6 address in brackets. Pure.
LineNameResult parseLineName(const std::string& text);

}  // namespace drivers
