// The two bounds every transfer runs under, programs and engines alike, each the line timeout
// long: the far end's silence, and the files' progress. Bytes that move no file forward (noise,
// repeats, a drip, telnet chatter) end the silence but not the wait for progress.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "results/progress_line.h"

namespace drivers {

class LineTimeout {
public:
    using Clock = std::chrono::steady_clock;
    /// `seconds` 0: no bound. `quietSince` is when the far end's silence began, `heard`
    /// whether it had sent data by then; `lineText` names the line in the messages.
    LineTimeout(unsigned seconds, std::string lineText, Clock::time_point quietSince, bool heard);

    /// Data came from the far end (or, for a sender that expects its silence, left for it).
    void heard(Clock::time_point now) {
        heard_ = true;
        lastHeard_ = now;
    }
    void sent(Clock::time_point now) { lastHeard_ = now; }
    /// Whether the progress is due to be looked at again (at most once a second, and at its
    /// deadline); then `note` it.
    bool progressDue(Clock::time_point now) const;
    void note(const ProgressMark& mark, Clock::time_point now);

    /// When one of the bounds runs out, if ever.
    std::optional<Clock::time_point> deadline() const;
    /// Why the transfer must end now, or nothing; call `note` first when progressDue.
    std::optional<std::string> expired(Clock::time_point now) const;

private:
    std::chrono::seconds limit_;
    std::string lineText_;
    bool heard_;
    Clock::time_point lastHeard_;
    ProgressMark mark_;
    Clock::time_point lastAdvance_;
    std::optional<Clock::time_point> lastLook_;
};

}  // namespace drivers
