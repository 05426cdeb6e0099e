// The telnet codec: what it asks for, how it answers, and what it makes of the data both ways;
// and the opening of a telnet line, which sends the requests and waits for no answer.
#include "line/telnet.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <string>

#include "line/line.h"

namespace drivers {
namespace {

const std::string Iac = "\xff";
const std::string Will = "\xfb", Wont = "\xfc", Do = "\xfd", Dont = "\xfe";
const std::string Binary(1, '\0');

std::string decoded(TelnetCodec& telnet, const std::string& line) {
    std::string data(line.size(), '?');
    data.resize(telnet.decode(line.data(), line.size(), data.data()));
    return data;
}

std::string encoded(const TelnetCodec& telnet, const std::string& data) {
    std::string line(2 * data.size(), '?');
    line.resize(telnet.encode(data.data(), data.size(), line.data()));
    return line;
}

// A codec whose requests the far end has answered as given.
TelnetCodec answered(const std::string& answers) {
    TelnetCodec telnet;
    telnet.opening();
    EXPECT_EQ(decoded(telnet, answers), "");
    return telnet;
}

TEST(Telnet, AsksForBinaryBothWaysAndTakesTheAnswersAsTheyCome) {
    TelnetCodec telnet;
    EXPECT_FALSE(telnet.sendingBinary());  // nothing asked yet
    EXPECT_EQ(telnet.opening(), Iac + Will + Binary + Iac + Do + Binary);
    decoded(telnet, Iac + Do + Binary);
    EXPECT_TRUE(telnet.sendingBinary());
    EXPECT_TRUE(telnet.receivingBinary());
    decoded(telnet, Iac + Will + Binary);
    EXPECT_TRUE(telnet.receivingBinary());
    EXPECT_EQ(telnet.takeAnswers(), "");  // answers to its own requests are not answered
}

// A far end that leaves an offer unanswered has not refused it: it may have BINARY in force
// already (a board agreed it with its caller), or answer one way only on purpose.
TEST(Telnet, AnOfferLeftUnansweredKeepsThatDirectionBinary) {
    struct Row {
        const char* what;
        TelnetCodec::Role role;
        std::string farEnd;
    };
    const Row rows[] = {
        {"no answer at all", TelnetCodec::Role::Client, ""},
        {"only his WILL, our WILL left unanswered", TelnetCodec::Role::Client, Iac + Will + Binary},
        {"only his DO, our DO left unanswered", TelnetCodec::Role::Client, Iac + Do + Binary},
        {"a caller in binary already, silent", TelnetCodec::Role::Server, ""},
    };
    const std::string crs = std::string("\r\r\n\r\0\xff\r", 7);
    for (const Row& row : rows) {
        TelnetCodec telnet(row.role);
        telnet.opening();
        EXPECT_EQ(decoded(telnet, row.farEnd), "") << row.what;
        EXPECT_TRUE(telnet.sendingBinary()) << row.what;
        EXPECT_TRUE(telnet.receivingBinary()) << row.what;
        EXPECT_EQ(encoded(telnet, crs), std::string("\r\r\n\r\0\xff\xff\r", 8)) << row.what;
        EXPECT_EQ(decoded(telnet, std::string("\r\r\n\r\0\xff\xff\r\0", 9)), crs + std::string(1, '\0')) << row.what;
        EXPECT_EQ(telnet.takeAnswers(), "") << row.what;
    }
}

// A refusal may come at any time, data before it and after it: that direction is the network
// virtual terminal's from then on, the other stays binary, and a refusal of an offer that was
// never agreed is not answered.
TEST(Telnet, ARefusalThatComesLaterTurnsThatDirectionToNvt) {
    struct Row {
        const char* what;
        std::string refusal;
        bool sending, receiving;
    };
    const Row rows[] = {
        {"DONT: the driver's data", Iac + Dont + Binary, false, true},
        {"WONT: the far end's data", Iac + Wont + Binary, true, false},
        {"both", Iac + Wont + Binary + Iac + Dont + Binary, false, false},
    };
    const std::string nul(1, '\0');
    for (const Row& row : rows) {
        TelnetCodec telnet;
        telnet.opening();
        EXPECT_EQ(decoded(telnet, "a\r" + nul + row.refusal + "b\r" + nul + "c"),
            row.receiving ? "a\r" + nul + "b\r" + nul + "c" : "a\r" + nul + "b\rc")
            << row.what;
        EXPECT_EQ(telnet.sendingBinary(), row.sending) << row.what;
        EXPECT_EQ(telnet.receivingBinary(), row.receiving) << row.what;
        EXPECT_EQ(encoded(telnet, "\r"), row.sending ? "\r" : "\r" + nul) << row.what;
        EXPECT_EQ(telnet.takeAnswers(), "") << row.what;
    }
}

// Each offer is answered once at most, and an answer is never answered: the far end's answer,
// repeated, or its own request for what the driver offered, meets silence.
TEST(Telnet, AnOfferIsSettledByOneAnswerAndNothingAnswersIt) {
    struct Row {
        const char* what;
        TelnetCodec::Role role;
        std::string farEnd;
    };
    const std::string Echo = "\x01", Sga = "\x03";
    const Row rows[] = {
        {"the answers, twice", TelnetCodec::Role::Client,
            Iac + Do + Binary + Iac + Will + Binary + Iac + Do + Binary + Iac + Will + Binary},
        {"a refusal, twice", TelnetCodec::Role::Client, Iac + Dont + Binary + Iac + Dont + Binary},
        {"the server's offers answered, twice", TelnetCodec::Role::Server,
            Iac + Do + Echo + Iac + Do + Sga + Iac + Do + Echo + Iac + Do + Sga + Iac + Do + Binary + Iac + Do +
                Binary},
    };
    for (const Row& row : rows) {
        TelnetCodec telnet(row.role);
        telnet.opening();
        EXPECT_EQ(decoded(telnet, row.farEnd), "") << row.what;
        EXPECT_EQ(telnet.takeAnswers(), "") << row.what;
    }
}

// Opening a telnet line sends the driver's requests and returns without reading: what the far
// end sent first, answers and data alike, is left on the line for the relay's codec.
TEST(TelnetLine, TheOpeningSendsTheRequestsAndWaitsForNoAnswer) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::string early = Iac + Dont + Binary + "data\r" + std::string(1, '\0');
    ASSERT_EQ(write(ends[1], early.data(), early.size()), static_cast<ssize_t>(early.size()));
    {
        Line line;
        ASSERT_EQ(line.open(*parseLineName("fd:" + std::to_string(ends[0]) + ",telnet").name, std::nullopt, 60), "");
        ASSERT_TRUE(line.telnet);
        EXPECT_TRUE(line.telnet->sendingBinary());  // the refusal has not been read yet
        char unread[64];
        EXPECT_EQ(recv(ends[0], unread, sizeof unread, MSG_PEEK | MSG_DONTWAIT), static_cast<ssize_t>(early.size()));
    }
    char sent[64];
    const ssize_t got = read(ends[1], sent, sizeof sent);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(sent, static_cast<std::size_t>(got)), TelnetCodec(TelnetCodec::Role::Server).opening());
    close(ends[0]);
    close(ends[1]);
}

TEST(Telnet, AnswersEachRequestOnlyWhenItChangesSomething) {
    struct Row {
        const char* what;
        std::string farEnd;
        std::string answers;
    };
    const std::string Echo = "\x01", Sga = "\x03", Ttype = "\x18";
    const Row rows[] = {
        {"options it does not support are refused", Iac + Will + Echo + Iac + Do + Ttype + Iac + Do + Echo,
            Iac + Dont + Echo + Iac + Wont + Ttype + Iac + Wont + Echo},
        {"SGA is accepted both ways", Iac + Will + Sga + Iac + Do + Sga, Iac + Do + Sga + Iac + Will + Sga},
        {"refusals of what is off need no answer", Iac + Wont + Echo + Iac + Dont + Ttype, ""},
        {"binary asked for again after the agreement", Iac + Do + Binary + Iac + Will + Binary + Iac + Do + Binary, ""},
        {"binary switched off after the agreement", Iac + Do + Binary + Iac + Dont + Binary, Iac + Wont + Binary},
        {"his binary switched off after the agreement", Iac + Will + Binary + Iac + Wont + Binary, Iac + Dont + Binary},
        {"binary refused, then asked for", Iac + Dont + Binary + Iac + Do + Binary, Iac + Will + Binary},
    };
    for (const Row& row : rows) {
        TelnetCodec telnet;
        telnet.opening();
        EXPECT_EQ(decoded(telnet, row.farEnd), "") << row.what;
        EXPECT_EQ(telnet.takeAnswers(), row.answers) << row.what;
    }
}

TEST(Telnet, AsAServerOffersWhatPutsAClientInCharacterMode) {
    const std::string Echo = "\x01", Sga = "\x03", Ttype = "\x18", Naws = "\x1f";
    TelnetCodec telnet(TelnetCodec::Role::Server);
    EXPECT_EQ(telnet.opening(), Iac + Will + Binary + Iac + Do + Binary + Iac + Will + Echo + Iac + Will + Sga);
    struct Row {
        const char* what;
        std::string farEnd;
        std::string answers;
    };
    const Row rows[] = {
        {"the client agrees to all four", Iac + Do + Binary + Iac + Will + Binary + Iac + Do + Echo + Iac + Do + Sga,
            ""},
        {"the client offers SGA and its own options", Iac + Will + Sga + Iac + Will + Ttype + Iac + Will + Naws,
            Iac + Do + Sga + Iac + Dont + Ttype + Iac + Dont + Naws},
        {"a client's echo would turn the transfer back", Iac + Will + Echo, Iac + Dont + Echo},
        {"echo switched off and on again", Iac + Dont + Echo + Iac + Do + Echo, Iac + Wont + Echo + Iac + Will + Echo},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(decoded(telnet, row.farEnd), "") << row.what;
        EXPECT_EQ(telnet.takeAnswers(), row.answers) << row.what;
    }
    EXPECT_TRUE(telnet.sendingBinary());
    EXPECT_TRUE(telnet.receivingBinary());
}

TEST(Telnet, AClientAndAServerAgreeOnBinaryAndFallSilent) {
    TelnetCodec client, server(TelnetCodec::Role::Server);
    std::string toServer = client.opening(), toClient = server.opening();
    int rounds = 0;
    for (; !toServer.empty() || !toClient.empty(); ++rounds) {
        ASSERT_LT(rounds, 10);
        EXPECT_EQ(decoded(server, toServer), "");
        EXPECT_EQ(decoded(client, toClient), "");
        toServer = client.takeAnswers();
        toClient = server.takeAnswers();
    }
    EXPECT_LE(rounds, 2);
    for (const TelnetCodec* end : {&client, &server}) {
        EXPECT_TRUE(end->sendingBinary());
        EXPECT_TRUE(end->receivingBinary());
    }
}

// A far end that says the opposite of each command it gets: DO to WONT, DONT to WILL, and so on.
std::string contradiction(const std::string& commands) {
    std::string reply = commands;
    for (std::size_t at = 1; at < reply.size(); at += 3) {
        const auto verb = static_cast<unsigned char>(reply[at]);
        reply[at] = static_cast<char>(verb == 0xfd ? 0xfc : verb == 0xfe ? 0xfb : verb == 0xfb ? 0xfe : 0xfd);
    }
    return reply;
}

TEST(Telnet, NoPeerKeepsTheNegotiationGoing) {
    struct Row {
        const char* what;
        TelnetCodec::Role role;
        std::string start;  // what the far end sends first, after contradicting the opening
    };
    const std::string Echo = "\x01", Sga = "\x03", Ttype = "\x18";
    const Row rows[] = {
        {"a refused option asked for again and again", TelnetCodec::Role::Client,
            Iac + Will + Ttype + Iac + Do + Ttype},
        {"binary switched off each time it is agreed", TelnetCodec::Role::Client,
            Iac + Will + Binary + Iac + Do + Binary},
        {"echo and SGA of a server, the same", TelnetCodec::Role::Server,
            Iac + Do + Echo + Iac + Do + Sga + Iac + Will + Sga + Iac + Will + Echo},
    };
    for (const Row& row : rows) {
        TelnetCodec telnet(row.role);
        std::string toPeer = contradiction(telnet.opening()) + row.start;
        int answers = 0;
        for (int round = 0; round < 1000 && !toPeer.empty(); ++round) {
            decoded(telnet, toPeer);
            const std::string made = telnet.takeAnswers();
            answers += static_cast<int>(made.size() / 3);
            toPeer = contradiction(made);
        }
        EXPECT_TRUE(toPeer.empty()) << row.what;
        // Each option each way: up to MaxAgreements agreements, the switches off, one refusal.
        EXPECT_LE(answers, 4 * (2 * static_cast<int>(TelnetCodec::MaxAgreements) + 2)) << row.what;
    }
}

TEST(Telnet, ARefusedOptionIsRefusedOnceAndSwitchingOffIsAlwaysObeyed) {
    TelnetCodec telnet = answered(Iac + Do + Binary + Iac + Will + Binary);
    const std::string Ttype = "\x18";
    decoded(telnet, Iac + Will + Ttype + Iac + Will + Ttype + Iac + Do + Ttype + Iac + Will + Ttype + Iac + Do + Ttype);
    EXPECT_EQ(telnet.takeAnswers(), Iac + Dont + Ttype + Iac + Wont + Ttype);
    // His binary agreed to again and again: past the limit it is refused once, then ignored;
    // every switch off is obeyed and answered.
    std::string expected;
    for (unsigned agreement = 0; agreement < TelnetCodec::MaxAgreements; ++agreement) {
        decoded(telnet, Iac + Wont + Binary + Iac + Will + Binary);
        expected += Iac + Dont + Binary + Iac + Do + Binary;
    }
    decoded(telnet, Iac + Wont + Binary + Iac + Will + Binary + Iac + Will + Binary);
    expected += Iac + Dont + Binary + Iac + Dont + Binary;
    EXPECT_EQ(telnet.takeAnswers(), expected);
    EXPECT_FALSE(telnet.receivingBinary());
    EXPECT_TRUE(telnet.sendingBinary());
    decoded(telnet, Iac + Dont + Binary);
    EXPECT_EQ(telnet.takeAnswers(), Iac + Wont + Binary);
    EXPECT_FALSE(telnet.sendingBinary());
}

TEST(Telnet, AFloodOfRequestsNeverOutgrowsTheLimitOfAnswers) {
    for (const TelnetCodec::Role role : {TelnetCodec::Role::Client, TelnetCodec::Role::Server}) {
        TelnetCodec telnet(role);
        telnet.opening();
        std::string flood;
        for (int option = 0; option < 256; ++option)
            for (const std::string& verb : {Will, Do, Wont, Dont}) flood += Iac + verb + static_cast<char>(option);
        // Never taken: the far end reads nothing.
        for (int round = 0; round < 100; ++round) EXPECT_EQ(decoded(telnet, flood), "");
        const std::size_t answers = telnet.takeAnswers().size();
        EXPECT_LT(answers, 2048u);
        EXPECT_LE(answers, TelnetCodec::AnswersLimit);
    }
}

TEST(Telnet, OnlyDataBytesAreTheFarEndsTraffic) {
    TelnetCodec telnet = answered(Iac + Do + Binary + Iac + Will + Binary);
    const std::string nothing[] = {
        Iac + "\xf1",                               // NOP
        Iac + "\xf9" + Iac + "\xf6",                // GA, AYT
        Iac + Will + "\x18" + Iac + Dont + "\x05",  // negotiation
        Iac + "\xfa\x18" + std::string(1000, 'x'),  // a subnegotiation that goes on
        std::string(1000, 'y') + Iac + Iac + "z",   // still inside it
    };
    for (const std::string& line : nothing) EXPECT_EQ(decoded(telnet, line).size(), 0u);
    EXPECT_EQ(decoded(telnet, Iac + "\xf0" + "d" + Iac + Iac), "d\xff");
}

TEST(Telnet, TakesCommandsAndSubnegotiationsOutOfTheData) {
    TelnetCodec telnet = answered(Iac + Do + Binary + Iac + Will + Binary);
    struct Row {
        const char* what;
        std::string line;
        std::string data;
    };
    const Row rows[] = {
        {"IAC IAC is one 0xFF", "a" + Iac + Iac + "b" + Iac + Iac + Iac + Iac,
            "a\xff"
            "b\xff\xff"},
        {"NOP, GA, AYT, DM carry no data",
            "a" + Iac + "\xf1" + "b" + Iac + "\xf9" + Iac + "\xf6" + Iac +
                "\xf2"
                "c",
            "abc"},
        {"a subnegotiation, 0xFF and SE inside it included",
            "a" + Iac + "\xfa\x18\x01" + Iac + Iac + "\xf0" + Iac +
                "\xf0"
                "b",
            "ab"},
        {"in binary, CR NUL is two bytes", std::string("\r\0\r\n", 4), std::string("\r\0\r\n", 4)},
    };
    for (const Row& row : rows) EXPECT_EQ(decoded(telnet, row.line), row.data) << row.what;
}

TEST(Telnet, ACommandSplitBetweenReadsIsStillACommand) {
    TelnetCodec telnet = answered(Iac + Do + Binary + Iac + Will + Binary);
    const std::string line = "x" + Iac + Iac + "y" + Iac + Will + "\x01" + Iac + "\xfa\x18" + Iac +
                             "\xf0"
                             "z";
    std::string data;
    for (char byte : line) data += decoded(telnet, std::string(1, byte));
    EXPECT_EQ(data, "x\xffyz");
    EXPECT_EQ(telnet.takeAnswers(), Iac + Dont + "\x01");
}

TEST(Telnet, DoublesIacGoingOut) {
    TelnetCodec telnet = answered(Iac + Do + Binary);
    EXPECT_EQ(encoded(telnet,
                  "a\xff\xff"
                  "b\r" +
                      std::string(1, '\0')),
        "a\xff\xff\xff\xff"
        "b\r" +
            std::string(1, '\0'));
    std::string every(256, '\0');
    for (int byte = 0; byte < 256; ++byte) every[byte] = static_cast<char>(byte);
    EXPECT_EQ(encoded(telnet, every), every + "\xff");  // 0xFF is last
}

TEST(Telnet, WithoutBinaryCrTravelsAsCrNul) {
    // The far end refused both: the network virtual terminal's coding both ways.
    TelnetCodec telnet = answered(Iac + Dont + Binary + Iac + Wont + Binary);
    EXPECT_FALSE(telnet.sendingBinary());
    EXPECT_EQ(
        encoded(telnet, "a\rb\r\n\xff"), "a\r" + std::string(1, '\0') + "b\r" + std::string(1, '\0') + "\n\xff\xff");
    EXPECT_EQ(decoded(telnet, "a\r" + std::string(1, '\0') + "b\r\n\r"), "a\rb\r\n\r");
    // The NUL after a CR at the end of the last read is still dropped.
    EXPECT_EQ(decoded(telnet, std::string(1, '\0') + "c"), "c");
    EXPECT_EQ(decoded(telnet, "\r" + Iac + Iac), "\r\xff");
}

}  // namespace
}  // namespace drivers
