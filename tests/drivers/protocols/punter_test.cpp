// Punter C1: the description's checksums and block layouts, the handshake as one side sees it,
// the sender against the receiver through the simulated line, and PUNTER's grammar.
#include "protocols/punter.h"

#include <gtest/gtest.h>

#include "commands/punter_grammar.h"
#include "protocols/hostile_far_ends.h"
#include "protocols/punter_frames.h"
#include "protocols/simulated_line.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using testing::MemorySink;
using testing::MemorySource;

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!text.empty()) text.push_back(' ');
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(Punter, ChecksumsOfKnownBytes) {
    // additive: the bytes added; cyclic: each byte XORed into the low byte, the word rotated
    // left. "GOO" by hand: 47+4f+4f = e5; 47 -> 8e, ^4f = c1 -> 182, ^4f = 1cd -> 39a.
    const struct {
        std::string bytes;
        std::uint16_t additive, cyclic;
    } rows[] = {{"", 0, 0}, {std::string("\x01\x80", 2), 0x0081, 0x0104}, {"GOO", 0x00e5, 0x039a},
        {"123456789", 0x01dd, 0x406a}, {"\xff\xff\xff\xff", 0x03fc, 0x0a0a}};
    for (const auto& row : rows) {
        const punter::Checksums sums = punter::checksums(row.bytes);
        EXPECT_EQ(sums.additive, row.additive) << hex(row.bytes);
        EXPECT_EQ(sums.cyclic, row.cyclic) << hex(row.bytes);
    }
}

TEST(Punter, BlockLayouts) {
    // additive, cyclic (both low byte first), next block's size, number (final: high byte ff).
    const struct {
        std::uint8_t nextSize;
        std::uint16_t number;
        std::string payload;
        const char* bytes;
    } rows[] = {
        {7, 0xff00, std::string(1, '\0'), "06 01 8c 03 07 00 ff 00"},  // the type block, PRG
        {7, 0xff00, "\x01", "07 01 8e 03 07 00 ff 01"},                // SEQ
        {10, 0, "", "0a 00 50 00 0a 00 00"},                           // a data phase's first block
        {10, 0xff01, "ABC", "d0 01 d6 0e 0a 01 ff 41 42 43"},          // and its last, for "ABC"
    };
    for (const auto& row : rows) {
        const std::string block = punter::buildBlock(row.nextSize, row.number, row.payload);
        EXPECT_EQ(hex(block), row.bytes);
        const auto parsed = punter::parseBlock(block);
        ASSERT_TRUE(parsed) << row.bytes;
        EXPECT_EQ(parsed->nextSize, row.nextSize);
        EXPECT_EQ(parsed->number, row.number);
        EXPECT_EQ(parsed->payload, row.payload);
        EXPECT_EQ(parsed->final(), (row.number & 0xff00) == 0xff00);
        for (std::size_t at = 0; at < block.size(); ++at) {
            std::string bad = block;
            bad[at] = static_cast<char>(bad[at] ^ 0x10);
            EXPECT_FALSE(punter::parseBlock(bad)) << row.bytes << " changed at " << at;
        }
    }
    EXPECT_FALSE(punter::parseBlock(std::string_view("\0\0\0\0\0\0", 6)));
}

TEST(Punter, CodesAndFileTypes) {
    punter::CodeWatch watch;
    std::vector<punter::Code> found;
    for (const char c : std::string("xxGOsyn/S/BGOOOack")) {
        if (auto code = watch.push(c)) found.push_back(*code);
    }
    using punter::Code;
    EXPECT_EQ(found, (std::vector<Code>{Code::Syn, Code::SendBlock, Code::Goo, Code::Ack}));
    EXPECT_EQ(punter::fileTypeFor("GAME.PRG"), punter::FileType::Program);
    EXPECT_EQ(punter::fileTypeFor("GAME"), punter::FileType::Program);
    EXPECT_EQ(punter::fileTypeFor("notes.seq"), punter::FileType::Sequential);
    EXPECT_EQ(punter::fileTypeFor("READ.ME.TXT"), punter::FileType::Sequential);
}

// One engine, fed by hand: it first says `opening`, then each row gives what comes in (or,
// when empty, a wait of `after`) and the bytes the engine answers.
struct Exchange {
    std::string in;
    std::string out;
    std::chrono::milliseconds after{0};
};

Step play(Engine& engine, const std::string& opening, const std::vector<Exchange>& rows) {
    TimePoint now{};
    Step step = engine.start(now);
    EXPECT_EQ(step.toLine, opening);
    for (const Exchange& row : rows) {
        EXPECT_FALSE(step.finished) << "before " << hex(row.in);
        now += row.after;
        step = row.in.empty() ? engine.tick(now) : engine.received(row.in, now);
        EXPECT_EQ(hex(step.toLine), hex(row.out)) << "after " << (row.in.empty() ? "a wait" : hex(row.in));
        if (!step.finished) {
            EXPECT_GT(*step.wakeAt, now);
        }
    }
    return step;
}

TEST(Punter, SenderHandshakeForABlockAndOneByteMore) {
    // 249 bytes: the data phase's empty first block, then 255 bytes (248 of data), then 8.
    const std::string data = pattern(249);
    MemorySource source({{"A.PRG", data}});
    const auto engine = makePunterSender(source);
    const std::string type = punter::buildBlock(7, 0xff00, std::string(1, '\0'));
    const std::string first = punter::buildBlock(255, 0, "");
    const std::string full = punter::buildBlock(8, 1, data.substr(0, 248));
    const std::string last = punter::buildBlock(8, 0xff02, data.substr(248));
    const Step end = play(*engine, "GOO",
        {{"GOO", "ACK"}, {"S/B", type}, {"GOO", "ACK"}, {"S/B", "SYN"}, {"SYN", "S/B"}, {"", "S/B", 1s},
            {"", "S/B", 1s}, {"GOO", "ACK", 500ms}, {"S/B", first}, {"BAD", "ACK"}, {"S/B", first}, {"GOO", "ACK"},
            {"S/B", full}, {"GOO", "ACK"}, {"S/B", last}, {"GOO", "ACK"}, {"S/B", "SYN"}, {"SYN", "S/B"},
            {"", "S/B", 1s}, {"", "S/B", 1s}, {"", "", 1s}});
    EXPECT_TRUE(end.finished && end.succeeded) << end.failure;
    ASSERT_EQ(source.results.size(), 1u);
    EXPECT_TRUE(source.results[0].whole);
}

TEST(Punter, ReceiverAnswersBadBlocksAndCopies) {
    MemorySink sink;
    const auto engine = makePunterReceiver(sink, "IN.PRG");
    const std::string type = punter::buildBlock(7, 0xff00, "\x01");
    const std::string first = punter::buildBlock(10, 0, "");
    const std::string middle = punter::buildBlock(10, 1, "ABC");
    const std::string last = punter::buildBlock(10, 0xff02, "DEF");
    std::string damaged = last;
    damaged[8] = 'X';
    const Step end = play(*engine, "GOO",
        {{"ACK", "S/B"}, {type, "GOO"}, {"ACK", "S/B"}, {"SYN", "SYN"}, {"S/B", "GOO"}, {"ACK", "S/B"}, {first, "GOO"},
            {"ACK", "S/B"}, {middle, "GOO"}, {"ACK", "S/B"}, {middle, "GOO"}, {"ACK", "S/B"}, {damaged, "BAD"},
            {"ACK", "S/B"}, {last, "GOO"}, {"ACK", "S/B"}, {"SYN", "SYN"}, {"S/B", ""}});
    EXPECT_TRUE(end.finished && end.succeeded) << end.failure;
    ASSERT_EQ(sink.files.size(), 1u);
    EXPECT_EQ(sink.files[0].name, "IN.PRG");
    EXPECT_EQ(sink.files[0].bytes, "ABCDEF");
    EXPECT_TRUE(sink.files[0].whole);
}

TEST(Punter, AStrangersFloodEndsEitherSide) {
    // Bytes that never make sense, 200 every 100 ms, with codes strewn among them (never GOO,
    // which would take a sender on): each side gives up on its own, well within the hour,
    // saying little.
    MemorySource source({{"A.PRG", pattern(5000)}});
    MemorySink sink;
    const std::unique_ptr<Engine> engines[] = {makePunterSender(source), makePunterReceiver(sink, "A.PRG")};
    for (const auto& engine : engines) {
        TimePoint now{};
        Step step = engine->start(now);
        std::size_t said = step.toLine.size();
        std::uint32_t seed = 7;
        while (!step.finished && now < TimePoint{} + 1h) {
            std::string bytes(200, '\0');
            for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
            bytes.replace(seed % 150, 12, seed % 2 ? "BADS/BACKSYN" : "ACKSYNBADS/B");
            now += 100ms;
            step = engine->received(bytes, now);
            said += step.toLine.size();
        }
        EXPECT_TRUE(step.finished && !step.succeeded);
        EXPECT_LT(now, TimePoint{} + 1h);
        EXPECT_LT(said, 100000u);
    }
}

// No far end holds either side past twice the default line timeout, nor gets a file called
// whole: silence, drips and floods of random bytes and of each code, and of the codes that
// would walk a side through a phase (GOO then ACK, ACK then S/B), with blocks that never come.
TEST(Punter, HostileFarEndsEndEitherSide) {
    const std::vector<std::string> codes{"GOO", "BAD", "ACK", "S/B", "SYN", "GOOACK", "ACKS/B", "S/BSYN",
        punter::buildBlock(7, 0xff00, std::string(1, '\0')), "ACK" + punter::buildBlock(7, 0xff00, "\x01")};
    const std::vector<testing::HostileFarEnd> ends = testing::hostileFarEnds(115200, codes);
    const std::vector<MemorySource::File> files{{"A.PRG", pattern(3000)}};
    testing::expectHostileFarEndsEndIt(
        [](MemorySource& source, MemorySink&) { return makePunterSender(source); }, ends, 120s, files);
    testing::expectHostileFarEndsEndIt(
        [](MemorySource&, MemorySink& sink) { return makePunterReceiver(sink, "A.PRG"); }, ends, 120s, {});
}

// A receiver that took no block of the file's data says so, whatever ended it.
TEST(Punter, ReceiverWithoutTheFileSaysNoFileCame) {
    const std::string type = punter::buildBlock(7, 0xff00, std::string(1, '\0'));
    testing::expectNoFileCame([](MemorySink& sink) { return makePunterReceiver(sink, "A.PRG"); },
        {"", "ACK", "ACK" + type, std::string(3000, 'x')}, true, {},
        [](const testing::Outcome&, const MemorySink& sink) {
            ASSERT_EQ(sink.files.size(), 1u);
            EXPECT_FALSE(sink.files.front().whole);
        });
}

struct Case {
    const char* name;
    std::size_t size;
    testing::LineSettings line;
    bool arrives;
};

testing::LineSettings line(unsigned speed, testing::Faults toReceiver = {}, testing::Faults toSender = {}) {
    testing::LineSettings settings;
    settings.bitsPerSecond = speed;
    settings.toReceiver = toReceiver;
    settings.toSender = toSender;
    return settings;
}

TEST(Punter, TransfersThroughTheSimulatedLine) {
    const testing::Faults noise{0, 1e-4, 0}, drops{1e-3, 0, 0}, copies{0, 0, 1e-3}, dead{0, 0, 0, 0};
    const Case cases[] = {
        {"empty", 0, line(115200), true},
        {"one block of data", 248, line(115200), true},
        {"one byte more", 249, line(115200), true},
        {"a few KB at 2400", 5000, line(2400), true},
        {"a few KB at 115200", 5000, line(115200), true},
        {"noise", 20000, line(115200, noise, noise), true},
        {"noise at 2400", 5000, line(2400, noise, noise), true},
        {"drops", 20000, line(115200, drops, drops), true},
        {"duplicates", 20000, line(115200, copies, copies), true},
        {"heavy noise", 5000, line(115200, {0, 2e-3, 0}, {0, 2e-3, 0}), true},
        {"silent receiver", 5000, line(115200, {}, dead), false},
        {"silent sender", 5000, line(115200, dead, {}), false},
        {"cut off towards the receiver", 8000, line(115200, {0, 0, 0, 3000}), false},
        {"cut off towards the sender", 8000, line(115200, {}, {0, 0, 0, 60}), false},
    };
    for (const Case& row : cases) {
        const std::string data = pattern(row.size);
        MemorySource source({{"FILE.PRG", data}});
        MemorySink sink;
        const auto sender = makePunterSender(source);
        const auto receiver = makePunterReceiver(sink, "FILE.PRG");
        const testing::Outcome outcome = testing::run(*sender, *receiver, row.line);
        ASSERT_TRUE(outcome.bothFinished) << row.name;
        EXPECT_EQ(outcome.first.succeeded, row.arrives) << row.name << ": " << outcome.first.failure;
        EXPECT_EQ(outcome.second.succeeded, row.arrives) << row.name << ": " << outcome.second.failure;
        ASSERT_EQ(source.results.size(), 1u) << row.name;
        EXPECT_EQ(source.results[0].whole, row.arrives) << row.name;
        ASSERT_EQ(sink.files.size(), 1u) << row.name;
        EXPECT_TRUE(sink.files[0].ended) << row.name;
        EXPECT_EQ(sink.files[0].whole, row.arrives) << row.name << ": " << sink.files[0].reason;
        if (row.arrives) {
            EXPECT_EQ(sink.files[0].bytes, data) << row.name;
        } else {
            EXPECT_FALSE(outcome.first.failure.empty() || outcome.second.failure.empty()) << row.name;
        }
    }
}

TEST(Punter, GrammarAsXferhubBuildsIt) {
    const struct {
        std::vector<std::string> words;
        bool sending;
        unsigned port;
        unsigned speed;  // 0: the line keeps its speed
        const char* file;
        const char* folder;
    } accepted[] = {
        {{"S", "P1", "B2400", "A.PRG"}, true, 1, 2400, "A.PRG", "."},
        {{"S", "P2", "B", "dir/A.SEQ"}, true, 2, 0, "dir/A.SEQ", "."},
        {{"R", "P1", "B2400", "A.PRG"}, false, 1, 2400, "A.PRG", "."},
        {{"R", "P3", "B115200", "/up/new/A.PRG"}, false, 3, 115200, "A.PRG", "/up/new"},
        {{"R", "P1", "B", "/A"}, false, 1, 0, "A", "/"},
    };
    for (const auto& row : accepted) {
        const ParseResult result = parsePunterArguments(row.words);
        ASSERT_TRUE(result.plan) << row.words[3] << ": " << result.error;
        const TransferPlan& plan = *result.plan;
        EXPECT_EQ(plan.sending, row.sending);
        EXPECT_EQ(plan.port, row.port);
        EXPECT_EQ(plan.speed.value_or(0), row.speed);
        EXPECT_TRUE(plan.program.empty());
        ASSERT_TRUE(plan.engine);
        EXPECT_EQ(plan.protocol, LoggedProtocol::Xmodem);
        EXPECT_EQ(plan.blockSize, 255u);
        EXPECT_EQ(plan.receiveFolder, row.folder);
        if (row.sending) {
            EXPECT_EQ(plan.filesToSend, std::vector<std::string>{row.file});
            continue;
        }
        MemorySink sink;  // the receiver stores under the last part of the name given
        const auto engine = plan.engine(nullptr, &sink);
        const Step step = engine->start(TimePoint{});
        EXPECT_EQ(step.toLine, "GOO");
        ASSERT_EQ(sink.files.size(), 1u);
        EXPECT_EQ(sink.files[0].name, row.file);
        EXPECT_FALSE(sink.files[0].size);
    }
    const struct {
        std::vector<std::string> words;
        const char* error;
    } refused[] = {
        {{}, "expected: S|R"},
        {{"X", "P1", "B2400", "A"}, "expected: S|R"},
        {{"S"}, "expected P"},
        {{"S", "P", "B2400", "A"}, "no port given"},
        {{"S", "P0", "B2400", "A"}, "not a number from 1 up"},
        {{"S", "P1"}, "expected B"},
        {{"S", "P1", "2400", "A"}, "expected B"},
        {{"S", "P1", "B12x", "A"}, "not a number"},
        {{"S", "P1", "B2400"}, "no file to send"},
        {{"S", "P1", "B2400", "A", "B"}, "Punter C1 sends one file at a time"},
        {{"S", "P1", "B2400", "-k", "A"}, "unknown switch -k"},
        {{"R", "P1", "B2400"}, "receives into one named file"},
        {{"R", "P1", "B2400", "A", "B"}, "receives into one named file"},
        {{"R", "P1", "B2400", "up/.."}, "receives into a file"},
        {{"R", "P1", "B2400", "up/"}, "receives into a file"},
    };
    for (const auto& row : refused) {
        const ParseResult result = parsePunterArguments(row.words);
        EXPECT_FALSE(result.plan) << row.error;
        EXPECT_NE(result.error.find(row.error), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace drivers::protocols
