// When the loop asks a far side with more to send for it: below the mark, and the wait while a
// socket's queue stays over it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>

#include "loopback.h"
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
        EXPECT_EQ(LinePace(-1).canTakeMore(row.ours, row.kernel), row.asked) << row.ours << " " << row.kernel;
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
    EXPECT_FALSE(pace.canTakeMore(0, pace.kernelQueued()));
    char into[8192];
    std::size_t got = 0;
    while (got < bytes.size()) got += static_cast<std::size_t>(read(ends[1], into, sizeof into));
    EXPECT_EQ(pace.kernelQueued(), 0u);
    close(ends[0]);
    close(ends[1]);
}

TEST(LinePace, TheMarkGrowsWhileTheLineTakesEveryByteAndFallsBackOnceItHoldsSome) {
    struct Look {
        std::size_t kernel;
        bool wroteSince;
        std::size_t mark;  // after the look
    } const looks[] = {
        {0, false, protocols::LineAhead},  // nothing went out yet: nothing learnt
        {0, true, 2 * protocols::LineAhead},
        {0, true, 4 * protocols::LineAhead},
        {0, false, 4 * protocols::LineAhead},
        {1, true, protocols::LineAhead},  // a serial device still sending: back to the small mark
        {0, true, 2 * protocols::LineAhead},
        {0, true, 4 * protocols::LineAhead},
        {0, true, 8 * protocols::LineAhead},
        {0, true, 16 * protocols::LineAhead},
        {0, true, 32 * protocols::LineAhead},
        {0, true, LinePace::LargestMark},
        {0, true, LinePace::LargestMark},
        {300, false, protocols::LineAhead},
    };
    LinePace pace(-1);
    for (const Look& look : looks) {
        pace.looked(look.kernel, look.wroteSince);
        EXPECT_EQ(pace.mark(), look.mark) << look.kernel << " " << look.wroteSince;
        EXPECT_TRUE(pace.canTakeMore(look.mark - 1, 0));
        EXPECT_FALSE(pace.canTakeMore(look.mark, 0));
    }
}

// A connection whose far end does not read: the bytes not yet sent pile up while the socket
// still has room. Once it is told to, the socket is writable only below the mark, so the loop
// waits for it instead of looking again after a timed wait.
TEST(LinePace, ATcpSocketIsWritableOnlyBelowTheMarkOnceAsked) {
    // The far end takes little at a time, the line holds much.
    const testing::LoopbackConnection connection(4096, 1 << 20);
    ASSERT_GE(connection.far, 0);
    const int line = connection.near;
    const int far = connection.far;

    const auto lowMark = [line] {
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(line, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, &size);
        return value;
    };
    const int lowMarkBefore = lowMark();
    {
        LinePace pace(line);
        EXPECT_FALSE(pace.writableIsTheMark());
        const std::string bytes(65536, 'x');
        ASSERT_EQ(write(line, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_GE(pace.kernelQueued(), protocols::LineAhead);  // the far end's window is full
        pollfd watched{line, POLLOUT, 0};
        ASSERT_EQ(poll(&watched, 1, 0), 1);  // room enough: a socket says writable over the mark

        EXPECT_TRUE(pace.markByWritability());
        EXPECT_TRUE(pace.writableIsTheMark());
        watched.revents = 0;
        EXPECT_EQ(poll(&watched, 1, 0), 0);  // over the mark: not writable

        char into[65536];
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t part = read(far, into, sizeof into);
            ASSERT_GT(part, 0);
            got += static_cast<std::size_t>(part);
        }
        watched.revents = 0;
        EXPECT_EQ(poll(&watched, 1, 10000), 1);  // all sent: writable again
        EXPECT_LT(pace.kernelQueued(), protocols::LineAhead);
    }
    EXPECT_EQ(lowMark(), lowMarkBefore) << "the socket's own setting back after the transfer";
}

TEST(LinePace, OnlyATcpSocketIsMadeToSayItsMark) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    LinePace pace(ends[0]);
    EXPECT_FALSE(pace.markByWritability());  // it cannot say: looked at again after a wait
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
}  // namespace drivers
