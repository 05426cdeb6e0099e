// CompuServe B Plus: the description's check values and packet layouts, the '+' negotiation,
// the terminal's download against the tests' host (protocols/bplus_host.h) through the
// simulated line, the terminal against a host that misbehaves, and OZBEXT's command lines.
#include <gtest/gtest.h>

#include "commands/ozbext_grammar.h"
#include "protocols/bplus.h"
#include "protocols/bplus_host.h"
#include "protocols/hostile_far_ends.h"
#include "protocols/simulated_line.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using namespace bplus;
using testing::BplusHost;
using testing::HostSettings;
using testing::LineSettings;
using testing::MemorySink;
using testing::MemorySource;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) out += static_cast<char>(value);
    return out;
}

TEST(BplusFrames, CheckValuesOfKnownBytes) {
    const struct {
        std::string covered;
        int checksum;
        int crc;
    } rows[] = {
        // The description's sample packet TDAS.C numbered '7', from its seq to its ETX.
        {"7TDAS.C\x03", 0x2A, 0x57FF},
        {"123456789", 0x29, 0x29B1},
        {"1N%\x03", 0x10, 0x1141},
        {"", 0x00, 0xFFFF},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(bplusChecksum(row.covered), row.checksum) << row.covered;
        EXPECT_EQ(bplusCrc(row.covered), row.crc) << row.covered;
    }
}

TEST(BplusFrames, PacketsAsTheyTravel) {
    const QuoteSet cis = QuoteSet::fromMasks(bytes({0x14, 0x00, 0xD4, 0x02, 0x00, 0x00, 0x50, 0x00}));
    const struct {
        char seq, type;
        std::string data;
        CheckMethod method;
        QuoteSet set;
        std::string wire;
    } rows[] = {
        {'7', 'T', "DAS.C", CheckMethod::Checksum, QuoteSet::defaults(),
            bytes({0x10, 0x42, 0x37, 0x54, 0x44, 0x41, 0x53, 0x2E, 0x43, 0x03, 0x2A})},
        {'7', 'T', "DAS.C", CheckMethod::Crc16, QuoteSet::defaults(),
            bytes({0x10, 0x42, 0x37, 0x54, 0x44, 0x41, 0x53, 0x2E, 0x43, 0x03, 0x57, 0xFF})},
        // A check value in the quote set is quoted as data is.
        {'1', 'N', "%", CheckMethod::Checksum, QuoteSet::defaults(),
            bytes({0x10, 0x42, 0x31, 0x4E, 0x25, 0x03, 0x10, 0x50})},
        {'1', 'N', "%", CheckMethod::Crc16, QuoteSet::defaults(),
            bytes({0x10, 0x42, 0x31, 0x4E, 0x25, 0x03, 0x10, 0x51, 0x41})},
        // ETX, DLE and XON quoted by default; 0x1E and 0x93 only when the set has them.
        {'2', 'N', bytes({0x03, 0x10, 0x11, 0x1E, 0x93, 0x41}), CheckMethod::Crc16, QuoteSet::defaults(),
            bytes({0x10, 0x42, 0x32, 0x4E, 0x10, 0x43, 0x10, 0x50, 0x10, 0x51, 0x1E, 0x93, 0x41, 0x03, 0xB8, 0xD1})},
        {'2', 'N', bytes({0x03, 0x10, 0x11, 0x1E, 0x93, 0x41}), CheckMethod::Crc16, cis,
            bytes({0x10, 0x42, 0x32, 0x4E, 0x10, 0x43, 0x10, 0x50, 0x10, 0x51, 0x10, 0x5E, 0x10, 0x73, 0x41, 0x03, 0xB8,
                0xD1})},
    };
    for (const auto& row : rows) {
        const std::string wire = packet(row.seq, row.type, row.data, row.method, row.set);
        EXPECT_EQ(wire, row.wire) << row.data;
        Reader reader;
        reader.use({row.method, row.set});
        std::vector<Event> events;
        for (const char c : wire) reader.feed({&c, 1}, events);  // cut anywhere, read the same
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Event::Kind::Packet);
        EXPECT_EQ(events[0].data, row.data);
    }
}

TEST(BplusFrames, QuoteMasksAndParameters) {
    const QuoteSet cis = QuoteSet::fromMasks(bytes({0x14, 0x00, 0xD4, 0x02, 0x00, 0x00, 0x50, 0x00}));
    QuoteSet expected = QuoteSet::defaults();
    expected.add(0x1E), expected.add(0x91), expected.add(0x93);
    EXPECT_EQ(cis, expected);
    EXPECT_EQ(QuoteSet::defaults().masks(), bytes({0x14, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(QuoteSet::all().masks(), std::string(8, '\xFF'));
    EXPECT_EQ(bplusTerminalOffer().encoded(),
        bytes({0x00, 0x02, 0x10, 0x01, 0x01, 0x00, 0x14, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // A short '+' packet: the missing fields are 0, its quoting is that of its level.
    const TransportParameters shortOne = TransportParameters::decoded(bytes({1, 1, 8, 1, 2}));
    EXPECT_EQ(shortOne.quoteSet, QuoteSet::level(2));
    EXPECT_EQ(shortOne.transportLayer, 0);
    EXPECT_EQ(TransportParameters::decoded("").quoteSet, QuoteSet::level(0));
}

TEST(BplusFrames, WhatBothEndsSettleOn) {
    const auto offer = [](int ws, int wr, int bs, int cm, QuoteSet set) {
        TransportParameters p;
        p.windowSend = static_cast<std::uint8_t>(ws), p.windowReceive = static_cast<std::uint8_t>(wr);
        p.blockSize = static_cast<std::uint8_t>(bs), p.checkMethod = static_cast<std::uint8_t>(cm), p.quoteSet = set;
        return p;
    };
    QuoteSet cis = QuoteSet::defaults();
    cis.add(0x1E), cis.add(0x91), cis.add(0x93);
    const TransportParameters terminal = bplusTerminalOffer();
    const struct {
        TransportParameters host;
        unsigned hostSends;  // the host's send window, the terminal's receive window
        std::size_t blockSize;
        CheckMethod method;
        QuoteSet set;
    } rows[] = {
        {offer(2, 2, 8, 1, cis), 3, 1024, CheckMethod::Crc16, cis},
        {offer(1, 1, 16, 1, QuoteSet::defaults()), 2, 2048, CheckMethod::Crc16, QuoteSet::defaults()},
        {offer(0, 0, 4, 0, QuoteSet::defaults()), 1, 512, CheckMethod::Checksum, QuoteSet::defaults()},
        {offer(9, 9, 0, 3, QuoteSet::all()), 3, 512, CheckMethod::Crc16, QuoteSet::all()},  // capped by ours
        {offer(4, 4, 32, 2, QuoteSet::none()), 3, 2048, CheckMethod::Crc16, QuoteSet::defaults()},
    };
    for (const auto& row : rows) {
        const Session host = negotiate(row.host, terminal);
        const Session term = negotiate(terminal, row.host);
        EXPECT_EQ(host.sendWindow, row.hostSends);
        EXPECT_EQ(term.receiveWindow, row.hostSends);
        EXPECT_EQ(term.sendWindow, host.receiveWindow);
        EXPECT_EQ(host.blockSize, row.blockSize);
        EXPECT_EQ(term.blockSize, row.blockSize);
        EXPECT_EQ(host.checkMethod, row.method);
        EXPECT_EQ(term.checkMethod, row.method);
        EXPECT_EQ(host.quoteSet, row.set);
        EXPECT_EQ(term.quoteSet, row.set);
    }
}

std::string fileOf(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : data) state = state * 1103515245 + 12345, c = static_cast<char>(state >> 23);
    return data;
}

struct LineCase {
    const char* name;
    std::size_t size;
    LineSettings line;
    HostSettings host;
    bool whole;
};

LineSettings lineWith(unsigned speed, testing::Faults toTerminal, testing::Faults toHost = {}) {
    LineSettings line;
    line.bitsPerSecond = speed, line.toReceiver = toTerminal, line.toSender = toHost;
    return line;
}

HostSettings hostWith(bool plus, int ws, int bs, int cm) {
    HostSettings host;
    host.plus = plus, host.offer.windowSend = static_cast<std::uint8_t>(ws);
    host.offer.blockSize = static_cast<std::uint8_t>(bs), host.offer.checkMethod = static_cast<std::uint8_t>(cm);
    return host;
}

TEST(BplusLine, TheTerminalReceivesFromTheHost) {
    const HostSettings usual;
    const LineCase cases[] = {
        {"clean", 50000, lineWith(115200, {}), usual, true},
        {"empty file", 0, lineWith(115200, {}), usual, true},
        {"one block", 1024, lineWith(115200, {}), usual, true},
        {"one block and a byte", 1025, lineWith(115200, {}), usual, true},
        {"2048-byte blocks", 4097, lineWith(115200, {}), hostWith(true, 2, 16, 1), true},
        {"noise", 60000, lineWith(115200, {0, 1e-4, 0}, {0, 1e-4, 0}), usual, true},
        {"drops", 60000, lineWith(115200, {1e-4, 0, 0}, {1e-3, 0, 0}), usual, true},
        {"duplicates", 60000, lineWith(115200, {0, 0, 1e-4}, {0, 0, 1e-3}), usual, true},
        {"heavy drops", 20000, lineWith(115200, {5e-4, 0, 0}, {2e-2, 0, 0}), hostWith(true, 2, 4, 1), true},
        {"2400 bit/s", 6000, lineWith(2400, {0, 1e-4, 0}), usual, true},
        {"2400 bit/s, 2048-byte blocks", 6000, lineWith(2400, {}), hostWith(true, 2, 16, 1), true},
        {"checksum, no window", 5000, lineWith(115200, {0, 1e-4, 0}), hostWith(true, 0, 4, 0), true},
        {"plain B host", 3000, lineWith(115200, {0, 1e-4, 0}), hostWith(false, 0, 4, 0), true},
        {"silent host", 3000, lineWith(115200, {0, 0, 0, 0}), usual, false},
        {"terminal unheard", 3000, lineWith(115200, {}, {0, 0, 0, 0}), usual, false},
        {"cut off mid-file", 30000, lineWith(115200, {0, 0, 0, 10000}), usual, false},
        {"answers cut off", 30000, lineWith(115200, {}, {0, 0, 0, 40}), usual, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = fileOf(c.size);
        MemorySource source({{"GAME.ZIP", data}});
        MemorySink sink;
        BplusHost host(source, c.host);
        const auto terminal = makeBplusReceiver(sink);
        const auto outcome = testing::run(host, *terminal, c.line);
        EXPECT_TRUE(outcome.bothFinished);

        EXPECT_EQ(outcome.second.succeeded, c.whole) << outcome.second.failure;
        if (!c.whole) {
            EXPECT_FALSE(outcome.second.failure.empty());
            EXPECT_TRUE(sink.files.empty() || (sink.files[0].ended && !sink.files[0].whole));
            continue;
        }
        EXPECT_TRUE(outcome.first.succeeded) << outcome.first.failure;
        ASSERT_EQ(sink.files.size(), 1u);
        EXPECT_EQ(sink.files[0].name, "GAME.ZIP");
        EXPECT_TRUE(sink.files[0].whole);
        EXPECT_TRUE(sink.files[0].bytes == data);
    }
}

// Slow lines, 20 ms each way, against a host that knows its line's speed as a real one does:
// its wait for an ACK counts from when what it sent has left. A window of three 1024-byte
// packets takes 13 s at 2400 bit/s and 100 s at 300; a host that waits a fixed 10 s from its
// write asks again and sends the window again before the first copy has arrived.
TEST(BplusLine, SlowLinesWithAHostThatKnowsTheirSpeed) {
    const struct {
        unsigned speed;
        std::size_t size;
        int blockUnits;  // the host's offer, in 128 bytes
        double drops;    // towards the terminal, each byte
    } rows[] = {
        {300, 4000, 8, 0},
        {1200, 8000, 8, 0},
        {2400, 8000, 8, 0},
        {2400, 8000, 16, 0},
        {300, 4000, 16, 0},
        {1200, 8000, 8, 2e-4},
        {2400, 16000, 8, 2e-4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.speed) + " bit/s, blocks of " + std::to_string(row.blockUnits * 128) +
                     ", drops " + std::to_string(row.drops));
        const std::string data = fileOf(row.size);
        MemorySource source({{"GAME.ZIP", data}});
        MemorySink sink;
        HostSettings settings = hostWith(true, 2, row.blockUnits, 1);
        settings.bitsPerSecond = row.speed;
        BplusHost host(source, settings);
        const auto terminal = makeBplusReceiver(sink, row.speed);
        const auto outcome = testing::run(host, *terminal, lineWith(row.speed, {row.drops, 0, 0}));
        ASSERT_TRUE(outcome.bothFinished);
        EXPECT_TRUE(outcome.first.succeeded) << outcome.first.failure;
        EXPECT_TRUE(outcome.second.succeeded) << outcome.second.failure;
        ASSERT_EQ(sink.files.size(), 1u);
        EXPECT_TRUE(sink.files[0].whole);
        EXPECT_TRUE(sink.files[0].bytes == data);
    }
}

// A far end that drips or floods, random bytes or the protocol's own (ENQs, a packet again
// and again, a packet that never ends, NAKs), or an ENQ every 9 s, just inside the terminal's
// quiet time: the terminal ends by itself within twice the drivers' line timeout (60 s) of the
// last packet it took, whatever keeps the line busy. A drip of a TD packet gives it its first
// packet after 12 s, hence the bound.
TEST(BplusTerminal, DripsAndFloodsEndIt) {
    const std::string td = packet('1', 'T', "DBA.TXT", CheckMethod::Checksum, QuoteSet::defaults());
    const std::vector<std::string> patterns{
        std::string(1, Enq),
        td,
        std::string(1, Enq) + td,
        bytes({0x10, 'B', '1', 'N'}) + std::string(300, 'y'),
        std::string(1, Nak),
        bytes({0x10, '+', 0x10, '0'}),
    };
    for (const unsigned speed : {2400u, 115200u}) {
        SCOPED_TRACE(speed);
        std::vector<testing::HostileFarEnd> ends = testing::hostileFarEnds(speed, patterns);
        ends.push_back({"an ENQ every 9 s", [] { return std::make_unique<testing::Drip>(std::string(1, Enq), 9s); }});
        testing::expectHostileFarEndsEndIt(
            [speed](MemorySource&, MemorySink& sink) { return makeBplusReceiver(sink, speed); }, ends, 12s + 120s + 5s,
            {}, speed);
    }
}

// The terminal fed by hand: what it answers to each thing a host may send.
struct Exchange {
    MemorySink sink;
    std::unique_ptr<Engine> terminal = makeBplusReceiver(sink);
    TimePoint now{};
    Step step = terminal->start(now);
    Step send(const std::string& bytes) {
        now += 1s;
        return step = terminal->received(bytes, now);
    }
};

TEST(BplusTerminal, AnswersAndRefusals) {
    const std::string enq(1, Enq);
    const std::string plusAnswer = bytes({0x10, '+', '+', 0x10, '0'});
    const std::string td = packet('1', 'T', "DBA.TXT", CheckMethod::Checksum, QuoteSet::defaults());
    const struct {
        const char* name;
        std::vector<std::string> sent;
        std::string lastAnswer;
        bool finished;
        bool whole;
    } rows[] = {
        {"ENQ", {"CompuServe says hello\r\n", enq}, plusAnswer, false, false},
        {"ENQ again", {enq, enq}, plusAnswer, false, false},
        {"file name", {enq, td}, bytes({0x10, '1'}), false, false},
        {"the same again", {enq, td, td}, bytes({0x10, '1'}), false, false},
        {"ENQ in a transfer", {enq, td, enq}, bytes({0x10, '1'}), false, false},
        {"a bad check", {enq, td.substr(0, td.size() - 1) + "\x01"}, std::string(1, Nak), false, false},
        {"out of its order", {enq, packet('2', 'N', "x", CheckMethod::Checksum, QuoteSet::defaults())},
            std::string(1, Nak), false, false},
        {"whole file",
            {enq, td, packet('2', 'N', "hello", CheckMethod::Checksum, QuoteSet::defaults()),
                packet('3', 'T', "C", CheckMethod::Checksum, QuoteSet::defaults())},
            bytes({0x10, '3'}), true, true},
        {"upload asked for", {enq, packet('1', 'T', "UBA.TXT", CheckMethod::Checksum, QuoteSet::defaults())},
            packet('2', 'F', "Nthe host asked for an upload; this end only receives", CheckMethod::Checksum,
                QuoteSet::defaults()),
            true, false},
        {"host fails", {enq, td, packet('7', 'F', "AUser abort\x1b[2J", CheckMethod::Checksum, QuoteSet::defaults())},
            bytes({0x10, '7'}), true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Exchange exchange;
        for (const std::string& bytes : row.sent) exchange.send(bytes);
        EXPECT_EQ(exchange.step.toLine, row.lastAnswer);
        EXPECT_EQ(exchange.step.finished, row.finished);
        EXPECT_EQ(exchange.step.succeeded, row.whole);
        if (row.finished && !row.whole) {
            EXPECT_EQ(exchange.step.failure.find('\x1b'), std::string::npos);
        }
        if (!exchange.sink.files.empty() && row.finished) {
            EXPECT_EQ(exchange.sink.files[0].whole, row.whole);
        }
    }
}

TEST(BplusTerminal, EndsWhateverTheHostKeepsSending) {
    // A byte a second, so the line never falls quiet: only the terminal's own bounds end it.
    const struct {
        bool enquired;
        std::string flood;
    } floods[] = {
        {false, std::string(3000, 'x')},                                             // never an ENQ
        {true, std::string(3000, 'x')},                                              // never a packet
        {true, std::string(1, Enq)},                                                 // ENQs and nothing else
        {true, bytes({0x10, 'B', '1', 'N'}) + std::string(5000, 'y')},               // a packet without an end
        {true, packet('5', 'N', "z", CheckMethod::Checksum, QuoteSet::defaults())},  // never the next one
    };
    for (const auto& row : floods) {
        Exchange exchange;
        if (row.enquired) exchange.send(std::string(1, Enq));
        for (int round = 0; round < 1000 && !exchange.step.finished; ++round) {
            exchange.send(row.flood);
            ASSERT_LE(exchange.step.toLine.size(), 200u);
            if (!exchange.step.finished) {
                ASSERT_GT(exchange.step.wakeAt.value_or(TimePoint{}), exchange.now);
            }
        }
        EXPECT_TRUE(exchange.step.finished);
        EXPECT_FALSE(exchange.step.succeeded);
    }
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t blank = std::min(line.find(' ', at), line.size());
        if (blank > at) out.push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    return out;
}

TEST(OzbextArguments, TheCommandLinesOfXferhub) {
    const struct {
        const char* line;  // as sh splits xferhub's command
        unsigned port;
        unsigned speed;  // 0: the line keeps its speed
    } accepted[] = {
        {"1 2400 N 8 1", 1, 2400}, {"2 115200 N 8 1", 2, 115200}, {"1 N 8 1", 1, 0}, {"3 9600 n 8 1", 3, 9600}};
    for (const auto& row : accepted) {
        const ParseResult result = parseOzbextArguments(words(row.line));
        ASSERT_TRUE(result.plan) << row.line << ": " << result.error;
        EXPECT_EQ(result.plan->port, row.port);
        EXPECT_EQ(result.plan->speed.value_or(0), row.speed);
        EXPECT_FALSE(result.plan->sending);
        EXPECT_TRUE(result.plan->program.empty());
        EXPECT_TRUE(result.plan->filesToSend.empty());
        ASSERT_TRUE(result.plan->engine);
        MemorySink sink;
        EXPECT_TRUE(testing::sameKind(result.plan->engine(nullptr, &sink).get(), *makeBplusReceiver(sink)));
    }
    const char* const refused[] = {"", "N 8 1", "0 2400 N 8 1", "1 2400", "1 2400 N 8", "1 2400 N 8 1 A.ZIP",
        "1 2400 E 8 1", "1 2400 O 7 1", "1 2400 N 7 1", "1 2400 N 8 2", "1 2400 X 8 1", "1 2400 N 9 1", "1 2400 N 8 3",
        "1 1234 N 8 1", "1 2400 -x N 8 1", "1 2400 3 N 8 1"};
    for (const char* line : refused) {
        const ParseResult result = parseOzbextArguments(words(line));
        EXPECT_FALSE(result.plan) << line;
        EXPECT_FALSE(result.error.empty()) << line;
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace drivers::protocols
