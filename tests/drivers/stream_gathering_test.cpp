// When a peer's end is left unread for a moment: only once it streams, only after a read that
// caught up, and never past a stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/stream_gathering.h"

namespace drivers {
namespace {

using Clock = StreamGathering::Clock;
constexpr std::size_t Piece = StreamGathering::StreamPiece;

// One step: a read (its length, whether it caught up, whether a moment may begin) or a stop.
struct Step {
    std::size_t length = 0;
    bool caughtUp = true;
    bool allowed = true;
    bool stop = false;
};

std::vector<Step> pieces(unsigned count, Step piece = Step{Piece}) { return std::vector<Step>(count, piece); }

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StreamGathering, GathersOnlyAfterAStreamsCaughtUpReadAndNeverPastAStop) {
    const unsigned stream = StreamGathering::StreamPieces;
    struct {
        const char* what;
        std::vector<Step> steps;
        bool gathers;
    } const cases[] = {
        {"pieces one short of a stream", pieces(stream - 1), false},
        {"a stream's caught-up read", pieces(stream), true},
        {"a short read ends the stream", pieces(stream - 1) + pieces(1, Step{Piece - 1}) + pieces(1), false},
        {"a read that filled its room leaves more behind", pieces(stream - 1) + pieces(1, Step{Piece, false}), false},
        {"a peer that is ending never waits", pieces(stream - 1) + pieces(1, Step{Piece, true, false}), false},
        {"a stop ends the moment", pieces(stream) + pieces(1, Step{0, true, true, true}), false},
        // An answer went the other way; the stream goes on, and gathers again at once.
        {"after a stop the stream still counts", pieces(stream) + pieces(1, Step{0, true, true, true}) + pieces(1),
            true},
    };
    const Clock::time_point now{};
    for (const auto& c : cases) {
        StreamGathering gathering;
        for (const Step& step : c.steps) {
            if (step.stop) gathering.stop();
            else gathering.read(step.length, step.caughtUp, step.allowed, now);
        }
        EXPECT_EQ(gathering.gathering(now), c.gathers) << c.what;
        EXPECT_EQ(gathering.until().has_value(), c.gathers) << c.what;
    }
}

TEST(StreamGathering, AMomentLastsItsTimeAndNoLonger) {
    StreamGathering gathering;
    const Clock::time_point start{};
    for (unsigned i = 0; i < StreamGathering::StreamPieces; ++i) gathering.read(Piece, true, true, start);
    ASSERT_EQ(gathering.until(), start + StreamGathering::GatherFor);
    EXPECT_TRUE(gathering.gathering(start + StreamGathering::GatherFor / 2));
    EXPECT_FALSE(gathering.gathering(start + StreamGathering::GatherFor));
}

}  // namespace
}  // namespace drivers
