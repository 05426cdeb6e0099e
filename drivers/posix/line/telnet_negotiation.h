// The opening of a telnet line: the driver's requests, before the transfer begins.
#pragma once

#include <string>

#include "line/line.h"

namespace drivers {

/// Sets up the line's telnet codec and sends its requests, within `timeoutSeconds` (0: as long
/// as the write takes); returns "" or the line saying why it could not. Nothing waits for the
/// answers: the loop's codec takes them as they come, and the transfer starts at once, binary
/// both ways until the far end refuses. The driver is the client on a tcp: line and the server
/// on a connection handed over.
std::string startTelnet(Line& line, const LineName& name, unsigned timeoutSeconds);

}  // namespace drivers
