// Running a transfer on a line: a transfer program on its private end of the line (program.h
// says why it gets one), or a protocol engine of the drivers' own, in the one loop
// (transfer_loop.h).
//
// Whatever ends the transfer, the program does not outlive it: a stop signal to the driver, a
// far end silent or no progress for the line timeout, a line that hung up, or the driver killed
// outright.
#pragma once

#include <string>

#include "base/transfer_plan.h"
#include "line/line_name.h"

namespace drivers {

struct TransferSettings {
    std::string driverName;  // "DSZ", "CLINK" ..., the first word of every message
    LineName line;           // the port's line, as XFERHUB_PORT<N> names it
    /// Seconds the far end may stay silent, before its first byte and between any two: only
    /// bytes from the line count, never the program's own calls and retries. 0: no limit.
    unsigned lineTimeoutSeconds = 60;
    std::string dszLog;  // DSZLOG: the file that gets a line per file; empty: none
};

/// The drivers' exit statuses, the same for every driver.
enum DriverStatus : int {
    TransferDone = 0,        // every file of the request arrived whole
    TransferFailed = 1,      // after one line on standard error saying why
    CommandLineRefused = 2,  // after one line on standard error
    ProgramNotRunnable = 126,
    ProgramNotFound = 127,
    StoppedBySignal = 128,  // plus the number of the signal that stopped the driver
};

/// Checks the files to send (readable, and not too big for the protocol), opens the line, runs
/// the plan's program or engine and returns the status the driver ends with. Every status but
/// TransferDone comes after one line on standard error. On SIGTERM, SIGHUP or SIGINT (those not
/// ignored when the driver started) the transfer is stopped and the status is StoppedBySignal
/// plus the signal's number.
int runTransfer(const TransferPlan& plan, const TransferSettings& settings);

}  // namespace drivers
