// JMODEM and Jmodem Batch: the description's worked examples (compression, the block), the
// check value, the sender's block sizes, sender against receiver through the simulated line,
// and the JMODEM and SUPERK grammars.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "commands/jmodem_grammar.h"
#include "commands/superk_grammar.h"
#include "protocols/hostile_far_ends.h"
#include "protocols/jmodem.h"
#include "protocols/jmodem_frames.h"
#include "protocols/simulated_line.h"

namespace {

using namespace drivers::protocols;
using namespace drivers::protocols::jmodem;
namespace sim = drivers::protocols::testing;
using Files = std::vector<sim::MemorySource::File>;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string hex(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text += static_cast<char>(value);
    return text;
}

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(count, '\0');
    for (char& byte : text) byte = static_cast<char>(random());
    return text;
}

// Half text with runs, half noise: both kinds of block go over the line.
std::string mixedFile(std::size_t count) {
    std::string text;
    while (text.size() < count / 2)
        text += "JMODEM line " + std::string(40, ' ') + std::to_string(text.size()) + "\r\n";
    text.resize(count / 2);
    return text + randomBytes(count - text.size(), 7);
}

std::size_t lengthOf(const std::string& block) {
    return static_cast<unsigned char>(block[0]) | static_cast<std::size_t>(static_cast<unsigned char>(block[1])) << 8;
}

TEST(Jmodem, CheckValue) {
    const struct {
        std::string bytes;
        std::uint16_t value;
    } cases[] = {
        {"", 0x0000},
        {hex({0x01}), 0x0002},        // 1, turned by 1
        {hex({0x01, 0x02}), 0x000C},  // (1 << 2) + 2, turned by 1
        {"123456789", 0xDE99},
        {std::string(9, '\xFF'), 0xA659},  // bits carried round the top
        {hex({0x08, 0x00, 0x01, 0x01, 'A', 'B'}), 0x07CC},
    };
    for (const auto& c : cases) EXPECT_EQ(checkValue(c.bytes), c.value) << c.bytes.size();
}

TEST(Jmodem, CompressionExamples) {
    const std::string spaces = std::string(11, ' ') + hex({0x34, 0x37, 0x87, 0xEF, 0xFF, 0x3A, 0x23});
    const std::string sentinels = hex({0xBB, 0x00, 0xBB, 0xAF, 0xEF, 0xBB, 0x00, 0xAE, 0xEF});
    const struct {
        const char* name;
        std::string data;
        std::string encoded;
        bool shorter;  // sent compressed
    } cases[] = {
        // The description's first example: 18 bytes become 11.
        {"run of spaces", spaces, hex({0xBB, 0x0B, 0x00, 0x20, 0x34, 0x37, 0x87, 0xEF, 0xFF, 0x3A, 0x23}), true},
        // Its second: every sentinel escaped as a run of one; longer, so sent normal.
        {"sentinel bytes", sentinels,
            hex({0xBB, 0x01, 0x00, 0xBB, 0x00, 0xBB, 0x01, 0x00, 0xBB, 0xAF, 0xEF, 0xBB, 0x01, 0x00, 0xBB, 0x00, 0xAE,
                0xEF}),
            false},
        {"no runs", "ABCDEFGH", "ABCDEFGH", false},
        {"four alike stay plain", "AAAAB", "AAAAB", false},
        {"five alike", "AAAAAB", hex({0xBB, 0x05, 0x00, 'A', 'B'}), true},
        {"two sentinels", hex({0xBB, 0xBB}), hex({0xBB, 0x02, 0x00, 0xBB}), false},
        {"a whole block of zeros", std::string(MaxSize, '\0'), hex({0xBB, 0x00, 0x20, 0x00}), true},
        {"longest run, then two", std::string(65537, 'x'), hex({0xBB, 0xFF, 0xFF, 'x', 'x', 'x'}), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeRuns(c.data), c.encoded) << c.name;
        EXPECT_EQ(compress(c.data).has_value(), c.shorter) << c.name;
        EXPECT_EQ(expand(c.encoded, 1 << 20), c.data) << c.name;
    }
}

TEST(Jmodem, ExpansionRefused) {
    const struct {
        const char* name;
        std::string encoded;
    } cases[] = {
        {"run cut short", hex({'A', 0xBB, 0x05, 0x00})},
        {"one byte over a block", hex({0xBB, 0x01, 0x20, 'x'})},
        {"a run past the limit", hex({0xBB, 0xFF, 0xFF, 0x00})},
        {"plain bytes past the limit", hex({0xBB, 0x00, 0x20, 0x00, 'x'})},
    };
    for (const auto& c : cases) EXPECT_FALSE(expand(c.encoded)) << c.name;
    EXPECT_EQ(expand(hex({0xBB, 0x00, 0x20, 0x00}))->size(), MaxSize);
}

TEST(Jmodem, BlockLayouts) {
    const struct {
        const char* name;
        std::string block;
        std::string bytes;
    } cases[] = {
        // Length (the whole block), type, number, data, check word; words low byte first.
        {"normal", buildBlock(1, Normal, "AB"), hex({0x08, 0x00, 0x01, 0x01, 'A', 'B', 0xCC, 0x07})},
        {"last, compressed", buildDataBlock(2, std::string(600, ' '), true),
            hex({0x0A, 0x00, 0x06, 0x02, 0xBB, 0x58, 0x02, 0x20, 0x14, 0xA3})},
        {"end of an empty file", buildDataBlock(7, "", true), hex({0x06, 0x00, 0x04, 0x07, 0x2E, 0x18})},
        {"normal, compressed", buildDataBlock(3, "AAAAAAAA", false).substr(2, 2), hex({0x03, 0x03})},
        {"last, plain", buildDataBlock(4, "AB", true).substr(2, 2), hex({0x04, 0x04})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.block, c.bytes) << c.name;
}

TEST(Jmodem, BlockParsing) {
    const std::string good = buildBlock(9, Normal, "hello");
    std::string damaged = good;
    damaged[5] ^= 0x20;
    const struct {
        const char* name;
        std::string bytes;
        Parse status;
    } cases[] = {
        {"whole", good, Parse::Complete},
        {"with more behind", good + "xyz", Parse::Complete},
        {"one byte", good.substr(0, 1), Parse::Incomplete},
        {"all but the check", good.substr(0, good.size() - 1), Parse::Incomplete},
        {"damaged", damaged, Parse::Invalid},
        {"shorter than a block", hex({0x05, 0x00, 0x01}), Parse::Invalid},
        {"longer than a block", hex({0x07, 0x20, 0x01}), Parse::Invalid},
        {"unknown type", hex({0x10, 0x00, 0x10}), Parse::Invalid},
        {"cancel bytes", std::string(6, Can), Parse::Invalid},
    };
    for (const auto& c : cases) EXPECT_EQ(parseBlock(c.bytes).status, c.status) << c.name;
    const Parsed parsed = parseBlock(good);
    EXPECT_EQ(parsed.block.number, 9);
    EXPECT_EQ(parsed.block.carried, "hello");
    EXPECT_EQ(parsed.block.length, good.size());
}

TEST(Jmodem, FileHeaders) {
    EXPECT_EQ(fileHeaderData("A.ZIP", 1234), std::string("A.ZIP\0"
                                                         "1234",
                                                 10));
    EXPECT_EQ(readFileHeader(fileHeaderData("A.ZIP", 0))->name, "A.ZIP");
    EXPECT_EQ(readFileHeader(fileHeaderData("B", 18446744073709551615ULL))->size, 18446744073709551615ULL);
    for (const std::string& bad : {std::string("A.ZIP"),
             std::string("\0"
                         "12",
                 3),
             std::string("A\0", 2),
             std::string("A\0"
                         "1x",
                 4),
             std::string("A\0"
                         "123456789012345678901",
                 23)}) {
        EXPECT_FALSE(readFileHeader(bad)) << bad;
    }
}

// The sender driven by hand: data sizes of the blocks it sends for a script of answers.
TEST(Jmodem, BlockSizesGrowAndShrink) {
    sim::MemorySource source(Files{{"A.ZIP", randomBytes(400000, 3)}});
    const auto sender = makeJmodemSender(source, JmodemOptions{false, 115200, {}});
    TimePoint now{};
    sender->start(now);
    EXPECT_EQ(sender->received(std::string(1, Nak), now).toLine, std::string(1, Ack));
    now += seconds(1);
    std::string block = sender->tick(now).toLine;
    const struct {
        char answer;
        std::size_t next;  // data bytes of the block that follows
    } script[] = {
        {Ack, 1024}, {Ack, 1536}, {Nak, 1536}, {Ack, 768},  // a retry halves the next block
        {Ack, 1280}, {Nak, 1280}, {Nak, 1280}, {Ack, 640}, {Nak, 640}, {Ack, 320}, {Nak, 320}, {Ack, 160}, {Nak, 160},
        {Ack, 80}, {Nak, 80}, {Ack, 64}, {Nak, 64}, {Ack, 64},  // never below 64
    };
    EXPECT_EQ(lengthOf(block), StartSize + Overhead);
    for (const auto& step : script) {
        block = sender->received(std::string(1, step.answer), now).toLine;
        ASSERT_EQ(lengthOf(block), step.next + Overhead) << "after " << int(step.answer);
    }
    for (int acks = 0; acks < 20; ++acks) block = sender->received(std::string(1, Ack), now).toLine;
    EXPECT_EQ(lengthOf(block), MaxSize + Overhead);  // grown in steps of 512, never past 8192
}

// Under noise the blocks on the line reach 8192 data bytes and halve after errors.
TEST(Jmodem, BlockSizesUnderNoise) {
    struct Recorder : Engine {
        Engine& inner;
        std::vector<std::size_t> sizes;
        explicit Recorder(Engine& engine) : inner(engine) {}
        Step note(Step step) {
            if (step.toLine.size() > 1) sizes.push_back(lengthOf(step.toLine) - Overhead);
            return step;
        }
        Step start(TimePoint now) override { return note(inner.start(now)); }
        Step received(std::string_view bytes, TimePoint now) override { return note(inner.received(bytes, now)); }
        Step tick(TimePoint now) override { return note(inner.tick(now)); }
        Step abort(TimePoint now, const std::string& why) override { return inner.abort(now, why); }
    };
    sim::MemorySource source(Files{{"N.BIN", randomBytes(600000, 5)}});
    const auto sender = makeJmodemSender(source, JmodemOptions{false, 115200, {}});
    sim::MemorySink sink;
    const auto receiver = makeJmodemReceiver(sink, JmodemOptions{false, 115200, "N.BIN"});
    Recorder recorder(*sender);
    sim::LineSettings settings;
    settings.toReceiver.corruptRate = 1e-5;  // an error every 100 KB or so: room to grow between
    ASSERT_TRUE(sim::run(recorder, *receiver, settings).second.succeeded);
    const auto top = std::find(recorder.sizes.begin(), recorder.sizes.end(), MaxSize);
    ASSERT_NE(top, recorder.sizes.end());
    EXPECT_NE(std::find(top, recorder.sizes.end(), MaxSize / 2), recorder.sizes.end());
    EXPECT_EQ(*std::max_element(recorder.sizes.begin(), recorder.sizes.end()), MaxSize);
}

struct LineCase {
    const char* name;
    sim::LineSettings line;
    bool whole;
};

sim::LineSettings line(unsigned speed, double corrupt = 0, double drop = 0, double duplicate = 0) {
    sim::LineSettings settings;
    settings.bitsPerSecond = speed;
    settings.toReceiver = sim::Faults{drop, corrupt, duplicate};
    settings.toSender = sim::Faults{drop, corrupt, duplicate};
    return settings;
}

sim::LineSettings cutOff(std::uint64_t after) {
    sim::LineSettings settings = line(115200);
    settings.toReceiver.cutAfter = after;
    return settings;
}

const LineCase lineCases[] = {
    {"clean", line(115200), true},
    {"noise", line(115200, 1e-4), true},
    {"drops", line(115200, 0, 1e-4), true},
    {"duplicates", line(115200, 0, 0, 1e-4), true},
    {"2400 bit/s", line(2400), true},
    {"2400 bit/s with noise", line(2400, 1e-4), true},
    {"cut off mid-file", cutOff(12000), false},
};

struct Transfer {
    sim::MemorySink sink;
    sim::Outcome outcome;
};

void runPair(bool batch, const sim::LineSettings& settings, sim::MemorySource& source, Transfer& transfer) {
    const auto sender = makeJmodemSender(source, JmodemOptions{batch, settings.bitsPerSecond, {}});
    const auto receiver = makeJmodemReceiver(transfer.sink, JmodemOptions{batch, settings.bitsPerSecond, "GIVEN.BIN"});
    transfer.outcome = sim::run(*sender, *receiver, settings);
}

TEST(Jmodem, SenderAgainstReceiver) {
    const std::string file = mixedFile(60000);
    for (const LineCase& c : lineCases) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            sim::LineSettings settings = c.line;
            settings.seed = seed;
            sim::MemorySource source(Files{{"A.ZIP", file}});
            Transfer transfer;
            runPair(false, settings, source, transfer);
            const std::string label = std::string(c.name) + " seed " + std::to_string(seed);
            ASSERT_TRUE(transfer.outcome.bothFinished) << label;
            EXPECT_LT(transfer.outcome.elapsed, settings.limit) << label;
            EXPECT_EQ(transfer.outcome.first.succeeded, c.whole) << label << transfer.outcome.first.failure;
            EXPECT_EQ(transfer.outcome.second.succeeded, c.whole) << label << transfer.outcome.second.failure;
            ASSERT_EQ(source.results.size(), 1u) << label;
            EXPECT_EQ(source.results[0].whole, c.whole) << label;
            if (c.whole) {
                ASSERT_EQ(transfer.sink.files.size(), 1u) << label;
                EXPECT_EQ(transfer.sink.files[0].name, "GIVEN.BIN");
                EXPECT_FALSE(transfer.sink.files[0].size);  // no size travels
                EXPECT_TRUE(transfer.sink.files[0].whole) << label;
                EXPECT_TRUE(transfer.sink.files[0].bytes == file) << label;
            }
            for (const auto& stored : transfer.sink.files) EXPECT_EQ(stored.whole, c.whole) << label;
        }
    }
}

TEST(Jmodem, FileSizesAtBlockEdges) {
    // Empty, one block (512) and one byte over, two blocks (512 + 1024) and one over, 8192 and one over.
    for (const std::size_t size : {0u, 1u, 511u, 512u, 513u, 1536u, 1537u, 8192u, 8193u}) {
        const std::string file = randomBytes(size, static_cast<unsigned>(size));
        sim::MemorySource source(Files{{"E.BIN", file}});
        Transfer transfer;
        runPair(false, line(115200), source, transfer);
        ASSERT_TRUE(transfer.outcome.first.succeeded && transfer.outcome.second.succeeded) << size;
        ASSERT_EQ(transfer.sink.files.size(), 1u) << size;
        EXPECT_TRUE(transfer.sink.files[0].whole && transfer.sink.files[0].bytes == file) << size;
    }
}

TEST(Jmodem, Batch) {
    const std::vector<sim::MemorySource::File> files = {
        {"ONE.TXT", mixedFile(20000)}, {"EMPTY.DAT", ""}, {"THREE.BIN", randomBytes(9000, 9)}};
    for (const LineCase& c : lineCases) {
        sim::MemorySource source(files);
        Transfer transfer;
        runPair(true, c.line, source, transfer);
        ASSERT_TRUE(transfer.outcome.bothFinished) << c.name;
        EXPECT_EQ(transfer.outcome.first.succeeded, c.whole) << c.name << transfer.outcome.first.failure;
        EXPECT_EQ(transfer.outcome.second.succeeded, c.whole) << c.name << transfer.outcome.second.failure;
        if (!c.whole) continue;
        ASSERT_EQ(transfer.sink.files.size(), files.size()) << c.name;
        for (std::size_t index = 0; index < files.size(); ++index) {
            const auto& stored = transfer.sink.files[index];
            EXPECT_EQ(stored.name, files[index].name) << c.name;
            EXPECT_EQ(stored.size, files[index].bytes.size()) << c.name;
            EXPECT_TRUE(stored.whole && stored.bytes == files[index].bytes) << c.name << " " << stored.name;
            EXPECT_TRUE(source.results[index].whole) << c.name;
        }
    }
}

TEST(Jmodem, SilentFarEnd) {
    for (const bool batch : {false, true}) {
        sim::MemorySource source(Files{{"A.ZIP", "data"}});
        const auto sender = makeJmodemSender(source, JmodemOptions{batch, 2400, {}});
        sim::MemorySink sink;
        const auto receiver = makeJmodemReceiver(sink, JmodemOptions{batch, 2400, "A.ZIP"});
        for (Engine* engine : {sender.get(), receiver.get()}) {
            sim::Silent silent;
            const sim::Outcome outcome = sim::run(*engine, silent, line(2400));
            EXPECT_TRUE(outcome.first.finished);
            EXPECT_FALSE(outcome.first.succeeded);
            EXPECT_LT(outcome.elapsed, seconds(600));
        }
        EXPECT_TRUE(sink.files.empty());
    }
}

// Whatever a stranger sends, the receiver answers a byte at a time and gives up.
TEST(Jmodem, ReceiverUnderGarbage) {
    sim::MemorySink sink;
    const auto receiver = makeJmodemReceiver(sink, JmodemOptions{false, 115200, "A.ZIP"});
    TimePoint now{};
    receiver->start(now);
    receiver->received(std::string(1, Ack), now);
    // A block that would expand past 8192 bytes is asked for again, never stored.
    Step step = receiver->received(buildBlock(1, Normal | Compressed, hex({0xBB, 0xFF, 0xFF, 0x00})), now);
    EXPECT_EQ(step.toLine, std::string(1, Nak));
    int calls = 0;
    while (!step.finished && ++calls < 100) {
        step = receiver->received(randomBytes(20000, static_cast<unsigned>(calls)), now);
        EXPECT_LE(step.toLine.size(), CancelCount);
        if (!step.finished) {
            ASSERT_GT(*step.wakeAt, now);
        }
    }
    EXPECT_TRUE(step.finished);
    EXPECT_FALSE(step.succeeded);
    EXPECT_TRUE(sink.files.empty());
}

// A block sent again because its ACK was lost is answered again and stored once.
TEST(Jmodem, RepeatAnsweredNotStored) {
    sim::MemorySink sink;
    const auto receiver = makeJmodemReceiver(sink, JmodemOptions{false, 115200, "A.ZIP"});
    TimePoint now{};
    receiver->start(now);
    receiver->received(std::string(1, Ack), now);
    const std::string first = buildDataBlock(1, "first", false);
    for (int copy = 0; copy < 2; ++copy) EXPECT_EQ(receiver->received(first, now).toLine, std::string(1, Ack));
    EXPECT_EQ(receiver->received(buildDataBlock(3, "skipped", false), now).toLine, std::string(1, Nak));
    EXPECT_EQ(receiver->received(buildDataBlock(2, "last", true), now).toLine, std::string(1, Ack));
    ASSERT_EQ(sink.files.size(), 1u);
    EXPECT_EQ(sink.files[0].bytes, "firstlast");
    EXPECT_TRUE(sink.files[0].whole);
}

TEST(Jmodem, Cancel) {
    sim::MemorySource source(Files{{"A.ZIP", std::string(5000, 'a')}});
    const auto sender = makeJmodemSender(source, JmodemOptions{});
    TimePoint now{};
    sender->start(now);
    sender->received(std::string(1, Nak), now);
    sender->tick(now + seconds(1));
    const Step step = sender->received(std::string(CancelCount, Can), now + seconds(1));
    EXPECT_TRUE(step.finished && !step.succeeded);
    ASSERT_EQ(source.results.size(), 1u);
    EXPECT_FALSE(source.results[0].whole);
    const auto aborted = makeJmodemSender(source, JmodemOptions{});
    aborted->start(now);
    EXPECT_EQ(aborted->abort(now, "stopped").toLine, std::string(CancelCount, Can));
}

// The receiver's end: the ACK of the file's last block (or of the batch's empty header) is its
// last word, and it finishes at once, whole, with nothing left to wait for.
TEST(Jmodem, ReceiverEndsAtTheAnsweredEnd) {
    for (const bool batch : {false, true}) {
        sim::MemorySink sink;
        const auto receiver = makeJmodemReceiver(sink, JmodemOptions{batch, 115200, "A.ZIP"});
        TimePoint now{};
        receiver->start(now);
        receiver->received(std::string(1, Ack), now);
        unsigned char number = 0;
        if (batch) receiver->received(buildBlock(++number, FileHeader, fileHeaderData("A.ZIP", 4)), now);
        Step step = receiver->received(buildDataBlock(++number, "data", true), now);
        if (batch) step = receiver->received(buildBlock(++number, FileHeader, ""), now);
        EXPECT_EQ(step.toLine, std::string(1, Ack)) << batch;
        EXPECT_TRUE(step.finished && step.succeeded) << batch << ": " << step.failure;
        ASSERT_EQ(sink.files.size(), 1u);
        EXPECT_TRUE(sink.files[0].whole && sink.files[0].bytes == "data");
    }
}

// While nothing has come the receiver repeats its NAK every few seconds, for a bounded time:
// a sender that opens the line late hears one soon.
TEST(Jmodem, NakRepeatsWhileNothingCame) {
    sim::MemorySink sink;
    const auto receiver = makeJmodemReceiver(sink, JmodemOptions{false, 0, "A.ZIP"});
    TimePoint now{};
    Step step = receiver->start(now);
    std::vector<double> naks;
    while (!step.finished) {
        if (step.toLine == std::string(1, Nak))
            naks.push_back(std::chrono::duration<double>(now - TimePoint{}).count());
        ASSERT_TRUE(step.wakeAt && *step.wakeAt > now);
        now = *step.wakeAt;
        step = receiver->tick(now);
    }
    ASSERT_GE(naks.size(), 10u);
    for (std::size_t index = 1; index < naks.size(); ++index) EXPECT_LE(naks[index] - naks[index - 1], 3.0);
    EXPECT_LE(std::chrono::duration<double>(now - TimePoint{}).count(), 61.0);
    EXPECT_FALSE(step.succeeded);
}

// A sender that opens the line late, throws away what came before and waits 5 s for a NAK
// (then sends its own, as JMODEM's sender does) starts within the receiver's NAK interval.
TEST(Jmodem, LateSenderHearsARepeatedNak) {
    struct LateSender : Engine {
        std::unique_ptr<Engine> inner;
        TimePoint opensAt;
        bool open = false;
        std::optional<TimePoint> startedAt;  // when the first NAK was taken
        LateSender(FileSource& source, TimePoint at)
            : inner(makeJmodemSender(source, JmodemOptions{false, 115200, {}})), opensAt(at) {}
        Step start(TimePoint) override { return Step{{}, opensAt, false, false, {}}; }
        Step received(std::string_view bytes, TimePoint now) override {
            if (!open) return Step{{}, opensAt, false, false, {}};
            if (!startedAt && bytes.find(Nak) != std::string_view::npos) startedAt = now;
            return inner->received(bytes, now);
        }
        Step tick(TimePoint now) override {
            if (open) return inner->tick(now);
            open = true;
            Step step = inner->start(now);
            step.wakeAt = std::min(*step.wakeAt, now + seconds(5));
            return step;
        }
        Step abort(TimePoint now, const std::string& why) override { return inner->abort(now, why); }
    };
    const std::string file = randomBytes(3000, 4);
    sim::MemorySource source(Files{{"A.ZIP", file}});
    LateSender sender(source, TimePoint{} + milliseconds(500));
    sim::MemorySink sink;
    const auto receiver = makeJmodemReceiver(sink, JmodemOptions{false, 0, "A.ZIP"});
    const sim::Outcome outcome = sim::run(sender, *receiver, line(115200));
    ASSERT_TRUE(outcome.second.succeeded) << outcome.second.failure;
    ASSERT_TRUE(sender.startedAt);
    EXPECT_LE(*sender.startedAt - TimePoint{}, milliseconds(3100));
    EXPECT_TRUE(sink.files.size() == 1 && sink.files[0].bytes == file);
}

// The line's time plus a round trip a block, nothing more: at 115200 and 1200 bit/s, 20 ms each
// way, a file and a batch take what their blocks take on the line, the handshake's settle and
// one round trip a block (a millisecond to spare each), and both ends are done then.
TEST(Jmodem, PerBlockTimeIsTheLinesAndARoundTrip) {
    for (const unsigned speed : {115200u, 1200u}) {
        for (const bool batch : {false, true}) {
            const std::string file = randomBytes(speed == 1200 ? 6000 : 200000, speed);
            sim::MemorySource source(Files{{"A.ZIP", file}});
            struct Counter : Engine {
                Engine& inner;
                std::size_t bytes = 0;
                unsigned blocks = 0;
                explicit Counter(Engine& engine) : inner(engine) {}
                Step note(Step step) {
                    bytes += step.toLine.size();
                    blocks += step.toLine.size() >= Overhead;
                    return step;
                }
                Step start(TimePoint now) override { return note(inner.start(now)); }
                Step received(std::string_view b, TimePoint now) override { return note(inner.received(b, now)); }
                Step tick(TimePoint now) override { return note(inner.tick(now)); }
                Step abort(TimePoint now, const std::string& why) override { return inner.abort(now, why); }
            };
            const auto sender = makeJmodemSender(source, JmodemOptions{batch, 0, {}});
            Counter counted(*sender);
            sim::MemorySink sink;
            const auto receiver = makeJmodemReceiver(sink, JmodemOptions{batch, 0, "A.ZIP"});
            const sim::LineSettings settings = line(speed);
            const sim::Outcome outcome = sim::run(counted, *receiver, settings);
            const std::string label = std::to_string(speed) + (batch ? " batch" : "");
            ASSERT_TRUE(outcome.first.succeeded && outcome.second.succeeded) << label;
            const double byteTime = 10.0 / speed;
            // The handshake (NAK there, ACK back, the settle), then each block and its ACK.
            const double ideal =
                2 * (0.020 + byteTime) + 0.3 + counted.blocks * (2 * 0.020 + byteTime) + counted.bytes * byteTime;
            EXPECT_LE(outcome.elapsed.count(), ideal + counted.blocks * 0.001)
                << label << ": " << counted.blocks << " blocks, ideal " << ideal;
        }
    }
}

// Far ends that hold a transfer or try to fool it: each end ends by itself within about twice
// the line timeout, never with success.
TEST(Jmodem, HostileFarEnds) {
    const Files files{{"A.ZIP", randomBytes(20000, 8)}};
    const std::string header = buildDataBlock(1, randomBytes(512, 2), false).substr(0, 4);
    for (const bool batch : {false, true}) {
        for (const unsigned speed : {115200u, 0u}) {
            const unsigned line = speed == 0 ? 2400 : speed;
            const auto sender = [&](sim::MemorySource& source, sim::MemorySink&) -> std::unique_ptr<Engine> {
                return makeJmodemSender(source, JmodemOptions{batch, speed, {}});
            };
            const auto receiver = [&](sim::MemorySource&, sim::MemorySink& sink) -> std::unique_ptr<Engine> {
                return makeJmodemReceiver(sink, JmodemOptions{batch, speed, "A.ZIP"});
            };
            // The sender hears NAKs and ACKs (a far end that answers each block with one lone
            // ACK, or NAKs some, is a receiver, as far as JMODEM can tell); the receiver a block's first
            // bytes and the handshake's.
            sim::expectHostileFarEndsEndIt(sender,
                sim::hostileFarEnds(line, {std::string(1, Nak), std::string(1, Ack)}), seconds(125), files, line);
            sim::expectHostileFarEndsEndIt(receiver,
                sim::hostileFarEnds(line, {header, std::string(1, Nak), std::string(1, Ack)}), seconds(125), files,
                line);
        }
    }
}

TEST(JmodemArguments, Accepted) {
    using Words = std::vector<std::string>;
    const struct {
        Words words;
        bool superk;
        bool sending;
        unsigned port;
        std::optional<unsigned> speed;
        const char* folder;
    } cases[] = {
        {{"S1", "A.ZIP"}, false, true, 1, {}, "."}, {{"r2", "in/A.ZIP"}, false, false, 2, {}, "in"},
        {{"R12", "/A.ZIP"}, false, false, 12, {}, "/"},
        {{"p1", "s2400", "sjb", "f", "A.ZIP", "B.ZIP"}, true, true, 1, 2400, "."},
        {{"p1", "s2400", "rjb", "f"}, true, false, 1, 2400, "."},
        {{"P3", "S", "RJB", "F", "A.ZIP"}, true, false, 3, {}, "."},  // received names come from the sender
    };
    for (const auto& c : cases) {
        const auto result = c.superk ? drivers::parseSuperkArguments(c.words) : drivers::parseJmodemArguments(c.words);
        const std::string label = c.words[0] + " " + c.words[1];
        ASSERT_TRUE(result.plan) << label << ": " << result.error;
        EXPECT_TRUE(result.plan->engine && result.plan->program.empty()) << label;
        EXPECT_EQ(result.plan->sending, c.sending) << label;
        EXPECT_EQ(result.plan->port, c.port) << label;
        EXPECT_EQ(result.plan->speed, c.speed) << label;
        EXPECT_EQ(result.plan->receiveFolder, c.folder) << label;
        EXPECT_EQ(result.plan->filesToSend.size(), c.sending ? c.words.size() - (c.superk ? 4 : 1) : 0) << label;
    }
}

TEST(JmodemArguments, Refused) {
    using Words = std::vector<std::string>;
    const struct {
        Words words;
        bool superk;
        const char* error;
    } cases[] = {
        {{}, false, "expected: S<port> FILE or R<port> FILE"},
        {{"S", "A.ZIP"}, false, "no port given"},
        {{"S1", "A.ZIP", "B.ZIP"}, false, "one file at a time"},
        {{"S1"}, false, "no file to send"},
        {{"R1"}, false, "R receives into one named file"},
        {{"X1", "A.ZIP"}, false, "unknown function X1 (S or R)"},
        {{"S1", "-x"}, false, "unknown switch -x"},
        {{"R1", "in/"}, false, "R receives into a file, not in/"},
        {{"S0", "A.ZIP"}, false, "port 0 is not a number from 1 up"},
        {{"p", "s", "sjb", "f", "A.ZIP"}, true, "no port given"},
        {{"p1", "s2400", "sjb", "f"}, true, "no file to send"},
        {{"p1", "s2400", "sx", "f", "A.ZIP"}, true, "unknown command sx (sjb or rjb)"},
        {{"p1", "s2400", "sjb", "A.ZIP"}, true, "expected f before the files, not A.ZIP"},
        {{"p1", "sFAST", "sjb", "f", "A.ZIP"}, true, "speed FAST is not a number"},
        {{"s2400", "p1", "sjb", "f", "A.ZIP"}, true, "expected p<port>, not s2400"},
        {{"p1", "s2400", "rjb", "f", "-k"}, true, "unknown switch -k"},
        {{"p1", "s2400"}, true, "expected: p<port> s<speed> sjb|rjb f FILES"},
    };
    for (const auto& c : cases) {
        const auto result = c.superk ? drivers::parseSuperkArguments(c.words) : drivers::parseJmodemArguments(c.words);
        EXPECT_FALSE(result.plan) << c.error;
        EXPECT_EQ(result.error, c.error);
    }
}

// The engines the plans make talk to each other, and the receiver stores under the given name.
TEST(JmodemArguments, PlansMakeEngines) {
    sim::MemorySource source(Files{{"A.ZIP", "payload"}});
    sim::MemorySink sink;
    auto sender = drivers::parseJmodemArguments({"S1", "A.ZIP"}).plan->engine(&source, nullptr);
    auto receiver = drivers::parseJmodemArguments({"R1", "down/B.ZIP"}).plan->engine(nullptr, &sink);
    const sim::Outcome outcome = sim::run(*sender, *receiver, line(115200));
    ASSERT_TRUE(outcome.first.succeeded && outcome.second.succeeded);
    ASSERT_EQ(sink.files.size(), 1u);
    EXPECT_EQ(sink.files[0].name, "B.ZIP");
    EXPECT_EQ(sink.files[0].bytes, "payload");
}

}  // namespace
