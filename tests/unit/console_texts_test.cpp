#include <gtest/gtest.h>

#include <string>

#include "intake/console_texts.h"
#include "tests/unit/fake_platform.h"

namespace {

// The screen as the user sees it, written out here on its own rather than taken from the code.
const std::string bannerBytes =
    "\r\n"
    "XFERHUB Protocol Driver Version 1.0\r\n"
    "By Velmarch\r\n";

const std::string usageBytes =
    "\r\n"
    "Format: XFERHUB BAUD=baud PORT=port MODE=mode PROTOCOL=code filename(s)\r\n"
    "\r\n"
    "baud = Any standard baud rate (300,1200,2400,9600, etc)\r\n"
    "port = Com Port # (1,2,3 or 4)\r\n"
    "mode = SEND or RECEIVE\r\n"
    "code = 3 character protocol code listed below\r\n"
    "\r\n"
    "Protocols supported:\r\n"
    "\r\n"
    "   CIS = CompuServe B (Receive Only)             CMO = Cmodem \r\n"
    "   HYP = HyperP                                  JBA = Jmodem Batch\r\n"
    "   JMO = Jmodem                                  KER = Kermit\r\n"
    "   LYN = Lynx                                    MLI = MegaLink\r\n"
    "   PUM = Puma                                    PUN = Punter\r\n"
    "   SEA = Sealink                                 TMO = Tmodem\r\n"
    "   TRA = TransLink                               WXM = WXmodem (Windowed XMODEM)\r\n"
    "   XMO = Xmodem (Checksum)                       XMC = Xmodem CRC\r\n"
    "   XM1 = Xmodem-1K                               YMO = Ymodem\r\n"
    "   YMG = Ymodem-G                                ZMO = Zmodem\r\n";

FakeHost hostWithTail(const char* tail) {
    FakeHost host;
    host.commandTail = tail;
    return host;
}

TEST(UsageScreen, IsTheBannerAndTwentyLinesToTheByte) {
    for (const char* tail : {"", "   ", "MODE=X PROTOCOL=ZMO A.ZIP", "BAUD=2400 PORT=1 PROTOCOL=ZMO A.ZIP", "MODE="}) {
        const FakeHost host = runWithHost(hostWithTail(tail));
        EXPECT_EQ(host.output, bannerBytes + usageBytes) << "tail: [" << tail << "]";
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
    std::string expected = bannerBytes + usageBytes;
    expected.erase(expected.find(line17) + line17.size(), 2);
    EXPECT_EQ(runWithHost(host).output, expected);

    // Redirected output, or a terminal that holds the wrap, keeps every line end.
    host.console = {true, false, 80};
    EXPECT_EQ(runWithHost(host).output, bannerBytes + usageBytes);
    host.console = {true, true, 0};
    EXPECT_EQ(runWithHost(host).output, bannerBytes + usageBytes);
}

}  // namespace
