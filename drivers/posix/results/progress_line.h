// What a driver shows of a transfer on standard error: while a file passes, one line updated
// in place (only when standard error is a terminal and not the line, at most ten times a
// second), and at the end of each file one summary line, always (base/messages.h says where it
// goes when standard error is the line). The transfer programs' own screen output never
// reaches the terminal; this is the one form, the same for every protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/printable.h"

namespace drivers {

struct FileProgress {
    PrintableName name;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> size;  // when known
    double seconds = 0;                 // since the file began
};

/// How far the files of a transfer have come: the files begun and ended, and the bytes of the
/// one under way (stored, or read to be sent). It moves forward only when file data does.
struct ProgressMark {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    /// Whether `later` shows file data moved forward since this mark.
    bool advancedTo(const ProgressMark& later) const {
        return later.files > files || (later.files == files && later.bytes > bytes);
    }
};

/// "NAME  12345/300000 bytes  4096 bytes/s  1:10 left": the size when it is known, the time
/// left when the rate is known as well.
std::string progressText(const FileProgress& progress);

/// "DRIVER: NAME: 300000 bytes in 1.2 s, 250000 bytes/s, OUTCOME", where OUTCOME is "sent",
/// "stored as PATH" or "failed: REASON".
/// OUTCOME is made printable here: a reason may hold a program's words.
std::string summaryText(const std::string& driverName, const PrintableName& name, std::uint64_t bytes, double seconds,
    const std::string& outcome);

/// Bytes per second, a time below a millisecond counted as one.
std::uint64_t bytesPerSecond(std::uint64_t bytes, double seconds);

/// Writes the two kinds of line to standard error (the summary through say()).
class ProgressDisplay {
public:
    using Clock = std::chrono::steady_clock;
    ProgressDisplay();

    /// Shows `progress` in place (nothing: the line stays), unless standard error is no
    /// terminal or the last showing was less than a tenth of a second ago.
    void show(const std::optional<FileProgress>& progress, Clock::time_point now);
    /// Bytes moved since the last showing: one is due.
    void noteChange() { changed_ = true; }
    /// When the next showing is due; nothing while no byte moves (a quiet line costs no
    /// wake-up) or when none ever is.
    std::optional<Clock::time_point> nextShowing() const;
    /// Clears the line in place, then writes `line` and a line end.
    void summary(const std::string& line);

private:
    void clear();

    bool terminal_;
    bool shown_ = false;
    bool changed_ = false;
    Clock::time_point lastShown_{};
};

}  // namespace drivers
