/*
 * Sends command tails through the whole program and checks which commands were launched, what
 * follows the banner and the exit status. A run ends in one of three ways here: a launch, the
 * usage screen with status 0, or status 2 without a launch. The cases stand in one table, and a
 * separate test covers hosts that upper-case the whole tail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_flow.h"
#include "tests/expected/expected.h"
#include "tests/unit/fake_platform.h"

namespace {

using expected::Banner;

struct RunCase {
    const char* tail;
    std::vector<std::string> launched;  // commands the interpreter was given, in order
    std::string afterBanner;            // "" when nothing follows the banner; "usage" for the usage screen
    int exitStatus;
};

// The mode is decided before the protocol: without a usable mode the usage screen appears even if
// the protocol is good. With a good mode, a code that builds no command ends silently with 2,
// while a full word or name list adds a message. In the last case the run of blanks supplies the
// surplus words.
const RunCase runCases[] = {
    {"MODE=S PROTOCOL=ZMO A.ZIP B.ZIP", {"DSZ port  speed  sz A.ZIP B.ZIP"}, "", 0},
    {"MODE=send protocol=zmodem a.zip", {"DSZ port  speed  sz a.zip"}, "", 0},
    {"MODE=R PROTOCOL=ZMO", {"DSZ port  speed  rz"}, "", 0},
    {"MODE=receive BAUD=2400 PORT=1 PROTOCOL=KER", {"PCKERMIT -l COM1 -b 2400 -r "}, "", 0},
    {"", {}, "usage", 0},
    {"BAUD=2400 PORT=1 PROTOCOL=ZMO A.ZIP", {}, "usage", 0},
    {"MODE=X PROTOCOL=ZMO A.ZIP", {}, "usage", 0},
    {"MODE=S PROTOCOL=QQQ A.ZIP", {}, "", 2},
    {"MODE=S A.ZIP", {}, "", 2},
    {"MODE=S PROTOCOL=CIS A.ZIP", {}, "", 2},
    {"MODE=R PROTOCOL=ZM", {}, "", 2},
    {"MODE=S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 PROTOCOL=ZMO", {},
        "Too many file names (at most 20)\r\n", 2},
    {"MODE=S PROTOCOL=ZMO                              A.ZIP", {}, "Too many words (at most 30)\r\n", 2},
};

TEST(MainFlow, TakesOnePathAfterTheBanner) {
    for (const RunCase& c : runCases) {
        const FakeHost after = runWithHost(hostWithTail(c.tail));
        EXPECT_EQ(after.launchedCommands, c.launched) << "tail: [" << c.tail << "]";
        EXPECT_EQ(after.exitStatus, c.exitStatus) << "tail: [" << c.tail << "]";
        // This must stop the test on failure: with output shorter than the banner, the substr
        // below would throw.
        ASSERT_EQ(after.output.substr(0, Banner.size()), Banner) << "tail: [" << c.tail << "]";
        const std::string rest = after.output.substr(Banner.size());
        if (std::string(c.afterBanner) == "usage")
            EXPECT_EQ(rest.substr(0, 11), "\r\nFormat: X") << "tail: [" << c.tail << "]";
        else EXPECT_EQ(rest, c.afterBanner) << "tail: [" << c.tail << "]";
    }
}

// The file name changes case too, unlike "a.zip" in the table above.
TEST(MainFlow, UpperCasesTheWholeTailWhereTheHostDoes) {
    FakeHost host = hostWithTail("   mode=send protocol=zmodem a.zip");
    host.upperCaseWholeTail = true;
    EXPECT_EQ(runWithHost(host).launchedCommands, std::vector<std::string>{"DSZ port  speed  sz A.ZIP"});
}

}  // namespace
