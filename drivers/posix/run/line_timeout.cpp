// The far end's silence and the files' progress, each bounded by the line timeout.
#include "run/line_timeout.h"

namespace drivers {

LineTimeout::LineTimeout(unsigned seconds, std::string lineText, Clock::time_point quietSince, bool heard)
    : limit_(seconds),
      lineText_(std::move(lineText)),
      heard_(heard),
      lastHeard_(quietSince),
      lastAdvance_(quietSince) {}

bool LineTimeout::progressDue(Clock::time_point now) const {
    if (limit_.count() == 0) return false;
    return !lastLook_ || now >= *lastLook_ + std::chrono::seconds(1) || now >= lastAdvance_ + limit_;
}

void LineTimeout::note(const ProgressMark& mark, Clock::time_point now) {
    if (!lastLook_ || mark_.advancedTo(mark)) {
        if (lastLook_) lastAdvance_ = now;
        mark_ = mark;
    }
    lastLook_ = now;
}

std::optional<LineTimeout::Clock::time_point> LineTimeout::deadline() const {
    if (limit_.count() == 0) return std::nullopt;
    return std::min(lastHeard_, lastAdvance_) + limit_;
}

std::optional<std::string> LineTimeout::expired(Clock::time_point now) const {
    if (limit_.count() == 0) return std::nullopt;
    const std::string seconds = std::to_string(limit_.count());
    if (now >= lastHeard_ + limit_)
        return heard_ ? lineText_ + " was silent for " + seconds + " seconds"
                      : "no answer on " + lineText_ + " within " + seconds + " seconds";
    if (now >= lastAdvance_ + limit_) return "no progress for " + seconds + " seconds";
    return std::nullopt;
}

}  // namespace drivers
