// The progress line and the summary line.
#include "results/progress_line.h"

#include <unistd.h>
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "base/io.h"
#include "base/messages.h"
#include "base/printable.h"

namespace drivers {
namespace {

constexpr auto ShowingInterval = std::chrono::milliseconds(100);

}  // namespace

std::uint64_t bytesPerSecond(std::uint64_t bytes, double seconds) {
    // The clock's reading is no finer than a millisecond.
    return static_cast<std::uint64_t>(static_cast<double>(bytes) / std::max(seconds, 0.001));
}

std::string progressText(const FileProgress& progress) {
    const std::uint64_t rate = bytesPerSecond(progress.bytes, progress.seconds);
    char text[160];
    int length = std::snprintf(text, sizeof text, "  %" PRIu64, progress.bytes);
    if (progress.size) length += std::snprintf(text + length, sizeof text - length, "/%" PRIu64, *progress.size);
    length += std::snprintf(text + length, sizeof text - length, " bytes  %" PRIu64 " bytes/s", rate);
    if (progress.size && rate > 0) {
        const std::uint64_t rest = *progress.size > progress.bytes ? *progress.size - progress.bytes : 0;
        const std::uint64_t left = (rest + rate - 1) / rate;
        std::snprintf(text + length, sizeof text - length, "  %" PRIu64 ":%02" PRIu64 " left", left / 60, left % 60);
    }
    return progress.name.text() + text;
}

std::string summaryText(const std::string& driverName, const PrintableName& name, std::uint64_t bytes, double seconds,
    const std::string& outcome) {
    char figures[96];
    std::snprintf(figures, sizeof figures, ": %" PRIu64 " bytes in %.1f s, %" PRIu64 " bytes/s, ", bytes, seconds,
        bytesPerSecond(bytes, seconds));
    return driverName + ": " + name.text() + figures + printable(outcome);
}

ProgressDisplay::ProgressDisplay() : terminal_(progressOnStandardError()) {}

void ProgressDisplay::show(const std::optional<FileProgress>& progress, Clock::time_point now) {
    if (!terminal_ || now < lastShown_ + ShowingInterval) return;
    // Due even when there is nothing to show, so that the next showing is due only later.
    lastShown_ = now;
    changed_ = false;
    if (!progress) return;
    // Back to the line's start, the new text, and the rest of the old one cleared.
    std::string line = "\r";
    line += progressText(*progress);
    line += "\x1b[K";
    writeAll(STDERR_FILENO, line);
    shown_ = true;
}

std::optional<ProgressDisplay::Clock::time_point> ProgressDisplay::nextShowing() const {
    if (!terminal_ || !changed_) return std::nullopt;
    return lastShown_ + ShowingInterval;
}

void ProgressDisplay::clear() {
    if (shown_) writeAll(STDERR_FILENO, "\r\x1b[K");
    shown_ = false;
}

void ProgressDisplay::summary(const std::string& line) {
    clear();
    say(line);
}

}  // namespace drivers
