// DSZLOG's letters and line layout, and appending to the log.
#include "results/dsz_log.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/descriptor.h"

namespace drivers {

char dszLogLetter(LoggedProtocol protocol, bool sending, FileVerdict ending) {
    if (ending == FileVerdict::LineLost) return 'L';
    if (ending == FileVerdict::Failed) return 'E';
    switch (protocol) {
    case LoggedProtocol::Zmodem: return sending ? 'z' : 'Z';
    case LoggedProtocol::Ymodem: return sending ? 'b' : 'B';
    case LoggedProtocol::Xmodem:
    case LoggedProtocol::Kermit: return sending ? 'S' : 'R';
    }
    return 'E';
}

std::string dszLogLine(const DszLogEntry& entry) {
    char figures[128];
    std::snprintf(figures, sizeof figures, "%c %6" PRIu64 " %5u bps %4" PRIu64 " cps %3u errors %5u %4u ", entry.letter,
        entry.bytes, entry.bitsPerSecond, entry.charactersPerSecond, entry.errors, entry.flowStops, entry.blockSize);
    return figures + entry.name.text() + " 0\n";
}

std::string appendToDszLog(const std::string& path, const std::vector<std::string>& lines) {
    const Descriptor log{open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644)};
    if (!log.isOpen()) return "cannot open DSZLOG " + path + ": " + std::strerror(errno);
    for (const std::string& line : lines) {
        const ssize_t written = write(log.get(), line.data(), line.size());
        if (written < 0) return "cannot write DSZLOG " + path + ": " + std::strerror(errno);
        if (static_cast<std::size_t>(written) != line.size()) return "DSZLOG " + path + " took only part of a line";
    }
    return {};
}

}  // namespace drivers
