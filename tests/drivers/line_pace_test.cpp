// When the loop asks a far side with more to send for it: below the mark, and the wait while a
// socket's queue stays over it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <string>

#include "run/line_pace.h"

namespace drivers {
namespace {

TEST(LinePace, AskedOnlyWhileWhatWaitsIsBelowTheMark) {
    struct Row {
        std::size_t ours, kernel;
        bool asked;
    } const rows[] = {
        {0, 0, true},
        {protocols::LineAhead - 1, 0, true},
        {0, protocols::LineAhead - 1, true},
        {protocols::LineAhead / 2, protocols::LineAhead / 2, false},
        {protocols::LineAhead, 0, false},
        {0, 65536, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LinePace::canTakeMore(row.ours, row.kernel), row.asked) << row.ours << " " << row.kernel;
}

TEST(LinePace, TheWaitDoublesUpToItsLongestAndStartsOverBelowTheMark) {
    LinePace pace(-1);
    EXPECT_EQ(pace.nextWait(), LinePace::FirstWait);
    EXPECT_EQ(pace.nextWait(), 2 * LinePace::FirstWait);
    for (int i = 0; i < 20; ++i) pace.nextWait();
    EXPECT_EQ(pace.nextWait(), LinePace::LongestWait);
    pace.below();
    EXPECT_EQ(pace.nextWait(), LinePace::FirstWait);
}

TEST(LinePace, ASocketsQueueIsWhatTheFarEndHasNotTaken) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    LinePace pace(ends[0]);
    EXPECT_FALSE(pace.writableIsTheMark());
    EXPECT_EQ(pace.kernelQueued(), 0u);
    const std::string bytes(4000, 'x');
    ASSERT_EQ(write(ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_GE(pace.kernelQueued(), bytes.size());
    EXPECT_FALSE(LinePace::canTakeMore(0, pace.kernelQueued()));
    char into[8192];
    std::size_t got = 0;
    while (got < bytes.size()) got += static_cast<std::size_t>(read(ends[1], into, sizeof into));
    EXPECT_EQ(pace.kernelQueued(), 0u);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
}  // namespace drivers
