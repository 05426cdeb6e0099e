// The line kinds of XFERHUB_PORT<N>: how a name is read, what opening refuses, and that an
// inherited descriptor is handed back as it was.
#include "line/line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "loopback.h"

namespace drivers {
namespace {

TEST(LineName, EachKindIsReadFromItsName) {
    struct Row {
        const char* text;
        LineName::Kind kind;
        const char* path;
        int descriptor;
        const char* host;
        const char* tcpPort;
        bool telnet;
    };
    const Row rows[] = {
        {"/dev/ttyUSB0", LineName::Device, "/dev/ttyUSB0", -1, "", "", false},
        {"ttyS0", LineName::Device, "ttyS0", -1, "", "", false},
        {"stdin.log", LineName::Device, "stdin.log", -1, "", "", false},
        {"./stdin", LineName::Device, "./stdin", -1, "", "", false},
        {"stdin", LineName::StandardInput, "", 0, "", "", false},
        {"stdin,telnet", LineName::StandardInput, "", 0, "", "", true},
        {"fd:3", LineName::Inherited, "", 3, "", "", false},
        {"fd:12,telnet", LineName::Inherited, "", 12, "", "", true},
        {"tcp:127.0.0.1:2323", LineName::Tcp, "", -1, "127.0.0.1", "2323", false},
        {"tcp:[::1]:23", LineName::Tcp, "", -1, "::1", "23", false},
        {"tcp:bbs.example.org:65535", LineName::Tcp, "", -1, "bbs.example.org", "65535", false},
        {"telnet:localhost:23", LineName::Tcp, "", -1, "localhost", "23", true},
        {"telnet:[fe80::1%eth0]:2323", LineName::Tcp, "", -1, "fe80::1%eth0", "2323", true},
    };
    for (const Row& row : rows) {
        const LineNameResult result = parseLineName(row.text);
        ASSERT_TRUE(result.name) << row.text << ": " << result.error;
        EXPECT_EQ(result.name->kind, row.kind) << row.text;
        EXPECT_EQ(result.name->text, row.text);
        EXPECT_EQ(result.name->path, row.path) << row.text;
        EXPECT_EQ(result.name->descriptor, row.descriptor) << row.text;
        EXPECT_EQ(result.name->host, row.host) << row.text;
        EXPECT_EQ(result.name->tcpPort, row.tcpPort) << row.text;
        EXPECT_EQ(result.name->telnet, row.telnet) << row.text;
    }
}

TEST(LineName, RefusesANameThatIsNoLine) {
    const std::pair<const char*, const char*> rows[] = {
        {"fd:x", "fd:x is not stdin or fd:N with N the number of a descriptor"},
        {"fd:", "fd: is not stdin or fd:N with N the number of a descriptor"},
        {"fd:-1", "fd:-1 is not stdin or fd:N with N the number of a descriptor"},
        {"fd:3,raw", "fd:3,raw: the one option after stdin or fd:N is ,telnet"},
        {"stdin,", "stdin,: the one option after stdin or fd:N is ,telnet"},
        {"tcp:host", "tcp:host has no port (tcp:HOST:PORT, telnet:HOST:PORT)"},
        {"telnet:host:", "telnet:host:: the port is not a number from 1 to 65535"},
        {"tcp::23", "tcp::23 has no host (tcp:HOST:PORT, telnet:HOST:PORT)"},
        {"tcp:host:0", "tcp:host:0: the port is not a number from 1 to 65535"},
        {"tcp:host:65536", "tcp:host:65536: the port is not a number from 1 to 65535"},
        {"tcp:host:telnet", "tcp:host:telnet: the port is not a number from 1 to 65535"},
        {"tcp:::1:23", "tcp:::1:23: an IPv6 address goes in brackets, as in tcp:[::1]:23"},
        {"tcp:[::1:23", "tcp:[::1:23 has no ] after the IPv6 address (tcp:HOST:PORT, telnet:HOST:PORT)"},
        {"tcp:[::1]23", "tcp:[::1]23 has no port (tcp:HOST:PORT, telnet:HOST:PORT)"},
    };
    for (const auto& [text, error] : rows) {
        const LineNameResult result = parseLineName(text);
        EXPECT_FALSE(result.name) << text;
        EXPECT_EQ(result.error, error);
    }
}

std::string openingError(const std::string& text) {
    Line line;
    return line.open(*parseLineName(text).name, std::nullopt, 5);
}

TEST(Line, RefusesADescriptorThatCannotCarryTheTransfer) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const std::string readEnd = std::to_string(pipeEnds[0]);
    EXPECT_EQ(openingError("fd:" + readEnd),
        "fd:" + readEnd + ": descriptor " + readEnd + " is not open for reading and writing");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(openingError("fd:" + readEnd), "fd:" + readEnd + ": descriptor " + readEnd + " is not open");
}

TEST(Line, ARefusedConnectionNamesWhereItWentAndEndsAtOnce) {
    // A port of this machine that nobody listens on: bound, never listened to.
    const int socketHeld = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = testing::bindLoopback(socketHeld);
    ASSERT_NE(address.sin_port, 0);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    EXPECT_EQ(openingError("tcp:" + where), "cannot connect to " + where + ": Connection refused");
    close(socketHeld);
}

TEST(Line, AnInheritedTerminalIsSetRawAndGivenBackAsItWas) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    tcgetattr(terminal, &before);
    ASSERT_NE(before.c_lflag & ICANON, 0u);  // a fresh pseudo-terminal is cooked
    const int flagsBefore = fcntl(terminal, F_GETFL);
    {
        Line line;
        ASSERT_EQ(line.open(*parseLineName("fd:" + std::to_string(terminal)).name, 2400u, 5), "");
        EXPECT_EQ(line.get(), terminal);
        termios during{};
        tcgetattr(terminal, &during);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(cfgetospeed(&during), cfgetospeed(&before));  // BAUD= is for devices alone
        EXPECT_NE(fcntl(terminal, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(terminal, F_GETFD) & FD_CLOEXEC, 0);  // the program does not get it
    }
    termios after{};
    tcgetattr(terminal, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(fcntl(terminal, F_GETFL), flagsBefore);
    close(terminal);
    close(master);
}

// A board's TCP connection, handed over as stdin or fd:N, sends at once while the driver has
// it (small answers not held for the far end's delayed acknowledgement) and is given back as
// it was; a socket that already sent at once keeps that.
TEST(Line, AnInheritedTcpSocketSendsAtOnceAndIsGivenBackAsItWas) {
    const testing::LoopbackConnection connection;
    const int board = connection.far;
    ASSERT_GE(board, 0);
    const auto noDelay = [board] {
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(board, IPPROTO_TCP, TCP_NODELAY, &value, &size);
        return value != 0;
    };
    for (const bool before : {false, true}) {
        const int value = before ? 1 : 0;
        setsockopt(board, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
        {
            Line line;
            ASSERT_EQ(line.open(*parseLineName("fd:" + std::to_string(board)).name, 2400u, 5), "");
            EXPECT_TRUE(noDelay()) << "during, the socket sending at once before: " << before;
        }
        EXPECT_EQ(noDelay(), before) << "after";
    }
}

}  // namespace
}  // namespace drivers
