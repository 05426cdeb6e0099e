// Running a transfer program on a serial line, with the driver passing the bytes in between.
//
// The driver holds the line itself and hands the program a private end: a socket pair for
// lrzsz, a pseudo-terminal for kermit. lrzsz flushes its terminal after each answer and on
// exit; on a pseudo-terminal line a flush throws away what the far end has not read yet, so
// the last XMODEM ACK was often lost and the sender waited for it forever. A socket cannot be
// flushed, and the driver writes every byte to the line and waits until the line has taken it
// before it lets go.
#pragma once

#include <string>

#include "driver_arguments.h"

namespace drivers {

struct TransferSettings {
    std::string driverName;  // "DSZ" or "PCKERMIT", the first word of every message
    std::string linePath;
    /// Seconds the far end has to answer, and after that the longest the line may stay quiet in
    /// both directions (a far end that vanished mid-transfer); 0 leaves it to the program.
    unsigned lineTimeoutSeconds = 60;
};

/// Checks the files to send, opens the line, runs the plan's program and returns the status
/// the driver ends with: the program's (128+N when signal N ended it), or 1 after a one-line
/// message on standard error when the driver could not start the transfer, nobody answered or
/// the line fell silent.
int runTransfer(const TransferPlan& plan, const TransferSettings& settings);

}  // namespace drivers
