// The line of a port, open: a serial device, the driver's standard input, an inherited
// descriptor or a TCP connection (line_name.h says which), any but the device optionally
// speaking telnet. Whatever the driver changes on a line it was handed is given back.
#pragma once

#include <termios.h>
#include <chrono>
#include <optional>
#include <string>

#include "base/descriptor.h"
#include "line/line_name.h"
#include "line/telnet.h"

namespace drivers {

/// An open line. Whatever the driver changed on a descriptor it inherited (blocking, the
/// terminal's settings) is put back when the Line goes.
/// Whether the driver's standard error is the named line itself, before or after it is opened:
/// the same open file or the same device as the line's descriptor (stdin, fd:N) or its device
/// (a path), or the same terminal. A connection the driver makes itself (tcp:) never is.
bool standardErrorIsLine(const LineName& name);

class Line {
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line();

    int get() const { return descriptor_; }

    /// Set when the line speaks telnet; its requests have been sent, and its answers come to
    /// the codec with the transfer's bytes.
    std::optional<TelnetCodec> telnet;
    /// When the far end's silence began, as far as the opening knows: the line's opening. The
    /// line timeout counts from here.
    std::chrono::steady_clock::time_point quietSince;

    /// Opens the named line, non-blocking and ready for bytes; returns "" or the one line
    /// saying why it cannot be used. A device is set raw at `speed` (bits per second) if one is
    /// given; an inherited terminal is set raw and keeps its speed; an inherited TCP socket sends
    /// at once (TCP_NODELAY) for the transfer; a connection is tried for
    /// at most `timeoutSeconds` (0: as long as the system tries).
    std::string open(const LineName& name, std::optional<unsigned> speed, unsigned timeoutSeconds);

private:
    std::string adoptInherited(const LineName& name);

    Descriptor owned_;  // a device or a connection the driver opened itself
    int descriptor_ = -1;
    std::optional<int> flagsBefore_;         // an inherited descriptor's status flags
    std::optional<termios> terminalBefore_;  // an inherited terminal's settings
    bool noDelaySet_ = false;                // an inherited TCP socket that did not send at once
};

}  // namespace drivers
