// The bounds of every transfer: the far end's silence and the files' progress, driven by hand
// through a timeline in place of the clock.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "run/line_timeout.h"

namespace drivers {
namespace {

using Clock = LineTimeout::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Timeline {
    const char* label;
    bool heardAtStart;
    // What happens at each tenth of a second: bytes heard, and the progress then.
    std::function<bool(int tenth)> heardAt;
    std::function<ProgressMark(int tenth)> markAt;
    std::optional<std::string> ends;  // how it ends, if within a minute
    int endsByTenth = 0;              // at the latest
};

// Runs a loop as the transfer loops do: note the progress when due, then check the bounds.
std::pair<std::optional<std::string>, int> play(const Timeline& timeline, unsigned timeoutSeconds) {
    const Clock::time_point start{};
    LineTimeout timeout{timeoutSeconds, "tcp:h:1", start, timeline.heardAtStart};
    for (int tenth = 0; tenth <= 600; ++tenth) {
        const Clock::time_point now = start + milliseconds(100) * tenth;
        if (timeline.heardAt(tenth)) timeout.heard(now);
        if (timeout.progressDue(now)) timeout.note(timeline.markAt(tenth), now);
        if (std::optional<std::string> why = timeout.expired(now)) return {why, tenth};
    }
    return {std::nullopt, 600};
}

TEST(LineTimeout, SilenceAndNoProgressEachEndTheTransferBytesThatMoveNoFileDoNot) {
    const auto never = [](int) { return false; };
    const auto everySecond = [](int tenth) { return tenth % 10 == 0; };
    const auto still = [](int) { return ProgressMark{1, 4096}; };
    const Timeline rows[] = {
        {"nobody there", false, never, still, "no answer on tcp:h:1 within 5 seconds", 50},
        {"silent after a start", true, never, still, "tcp:h:1 was silent for 5 seconds", 50},
        {"a drip", true, everySecond, still, "no progress for 5 seconds", 61},
        {"a flood", true, [](int) { return true; }, still, "no progress for 5 seconds", 61},
        {"a sender going back over the same bytes", true, everySecond,
            [](int tenth) {
                return ProgressMark{1, static_cast<std::uint64_t>(4096 - tenth)};
            },
            "no progress for 5 seconds", 61},
        {"bytes stored every 3 s", true, everySecond,
            [](int tenth) {
                return ProgressMark{1, static_cast<std::uint64_t>(tenth / 30 * 1024)};
            },
            std::nullopt},
        {"a file after another, each of no bytes", true, everySecond,
            [](int tenth) {
                return ProgressMark{static_cast<std::size_t>(tenth / 30), 0};
            },
            std::nullopt},
    };
    for (const Timeline& row : rows) {
        const auto [why, tenth] = play(row, 5);
        EXPECT_EQ(why, row.ends) << row.label;
        if (row.ends) {
            EXPECT_LE(tenth, row.endsByTenth) << row.label;
            EXPECT_GE(tenth, 50) << row.label;
        }
    }
}

TEST(LineTimeout, NoneWithoutATimeout) {
    const Timeline flood{"a flood", true, [](int) { return true; }, [](int) { return ProgressMark{}; }, {}};
    EXPECT_EQ(play(flood, 0).first, std::nullopt);
    LineTimeout timeout{0, "x", Clock::time_point{}, false};
    EXPECT_EQ(timeout.deadline(), std::nullopt);
    EXPECT_FALSE(timeout.progressDue(Clock::time_point{} + seconds(100)));
}

TEST(LineTimeout, TheDeadlineIsTheEarlierOfTheTwo) {
    const Clock::time_point start{};
    LineTimeout timeout{5, "x", start, true};
    timeout.note(ProgressMark{}, start);
    timeout.heard(start + seconds(3));
    EXPECT_EQ(timeout.deadline(), start + seconds(5));  // progress due first
    timeout.note(ProgressMark{1, 0}, start + seconds(4));
    EXPECT_EQ(timeout.deadline(), start + seconds(8));  // now the silence
}

}  // namespace
}  // namespace drivers
