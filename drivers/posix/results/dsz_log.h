// The per-file result log that boards read: when DSZLOG=PATH is in the environment, each
// driver appends one line per file, sent or received, in DSZ's layout:
//   Z  46532 38400 bps 3324 cps   0 errors     0 1024 DSZ.COM 0
// letter, bytes (right in 6), speed (5), characters per second (4), errors (3), flow stops
// (5), block size (4), the name and a serial number (always 0 here), read by boards as
// whitespace-separated fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/printable.h"
#include "base/transfer_plan.h"
#include "results/file_verdict.h"

namespace drivers {

/// Receive Z, B, R and send z, b, S for a whole file (YMODEM-G is B/b, Kermit as XMODEM);
/// E for any failure, L when the line was lost.
char dszLogLetter(LoggedProtocol protocol, bool sending, FileVerdict ending);

struct DszLogEntry {
    char letter = 'E';
    std::uint64_t bytes = 0;
    unsigned bitsPerSecond = 0;  // BAUD=, 0 when none was given
    std::uint64_t charactersPerSecond = 0;
    unsigned errors = 0;
    unsigned flowStops = 0;
    unsigned blockSize = 0;
    PrintableName name;  // a sent file as given, a received one as the path where it was stored
};

/// The line, with its line end.
std::string dszLogLine(const DszLogEntry& entry);

/// Appends each line with one write of its own, creating the log if need be and never
/// truncating it. Returns an empty string, or what went wrong.
std::string appendToDszLog(const std::string& path, const std::vector<std::string>& lines);

}  // namespace drivers
