// The serial line that a port number names, opened and set up for a transfer.
#pragma once

#include <optional>
#include <string>

#include "line_speeds.h"

namespace drivers {

/// XFERHUB_PORT<port> when set and not empty, otherwise /dev/ttyS<port-1>.
std::string devicePathForPort(unsigned port);

struct OpenedLine {
    int descriptor = -1;  // non-blocking, raw, 8 bits, no flow control
    std::string error;    // one line, when descriptor is -1
};

/// Opens the terminal at `path` and sets it up; `speed` (bits per second) if given.
/// Anything that is not a terminal is refused, so no transfer runs on a wrong file.
OpenedLine openSerialLine(const std::string& path, std::optional<unsigned> speed);

}  // namespace drivers
