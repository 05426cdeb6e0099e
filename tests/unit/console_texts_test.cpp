/*
 * Runs the program against a fake host and compares the banner and usage screen byte for byte with
 * the expected texts. The column test reads usageLines directly, so a shifted column is reported
 * by its line.
 */
#include <gtest/gtest.h>

#include <string>

#include "intake/console_texts.h"
#include "tests/expected/expected.h"
#include "tests/unit/fake_platform.h"

namespace {

using expected::Banner;
using expected::Usage;

// No mode, an unknown mode and an empty one all lead to this screen, with status 0 and no launch,
// whatever else the tail holds.
TEST(UsageScreen, IsTheBannerAndTwentyLinesToTheByte) {
    for (const char* tail : {"", "   ", "MODE=X PROTOCOL=ZMO A.ZIP", "BAUD=2400 PORT=1 PROTOCOL=ZMO A.ZIP", "MODE="}) {
        const FakeHost host = runWithHost(hostWithTail(tail));
        EXPECT_EQ(host.output, Banner + Usage) << "tail: [" << tail << "]";
        EXPECT_EQ(host.exitStatus, 0);
        EXPECT_TRUE(host.launchedCommands.empty());
    }
}

TEST(UsageScreen, KeepsItsColumns) {
    ASSERT_EQ(std::size(usageLines), 20u);
    EXPECT_EQ(usageLines[10].length, 62u);
    EXPECT_EQ(usageLines[10][61], ' ');
    EXPECT_EQ(usageLines[16].length, 80u);
    for (std::size_t line = 10; line < 20; ++line) {
        const TextView row = usageLines[line];
        EXPECT_EQ(std::string(row.data, 3), "   ") << line + 1;
        EXPECT_EQ(std::string(row.data + 6, 3), " = ") << line + 1;
        EXPECT_EQ(std::string(row.data + 52, 3), " = ") << line + 1;
        EXPECT_EQ(row[48], ' ') << line + 1;  // column 49 is a blank, column 50 the second code
        EXPECT_NE(row[49], ' ') << line + 1;
        if (line != 10) {
            EXPECT_NE(row[row.length - 1], ' ') << line + 1;
        }
    }
}

TEST(UsageScreen, OnAConsoleThatWrapsAtOnceTheFullRowHasNoLineEnd) {
    FakeHost host = hostWithTail("");
    host.console = {true, true, 80};
    const std::string line17 = "   TRA = TransLink                               WXM = WXmodem (Windowed XMODEM)";
    std::string screen = Banner + Usage;
    // The row fills all 80 columns and such a console has already moved to the next line, so the
    // two bytes of the line end after it must be missing.
    screen.erase(screen.find(line17) + line17.size(), 2);
    EXPECT_EQ(runWithHost(host).output, screen);

    // Redirected output, or a terminal that holds the wrap, keeps every line end.
    host.console = {true, false, 80};
    EXPECT_EQ(runWithHost(host).output, Banner + Usage);
    host.console = {true, true, 0};
    EXPECT_EQ(runWithHost(host).output, Banner + Usage);
}

}  // namespace
