// YMODEM: the description's check values and block layouts, DSZ's "sb -k" and "rb -g" plans,
// and the sender against the receiver through the simulated line.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>

#include "commands/dsz_grammar.h"
#include "protocols/hostile_far_ends.h"
#include "protocols/transfer_checks.h"
#include "protocols/ymodem.h"

namespace drivers::protocols {
namespace {

using namespace ymodem;
using testing::expectArrivedWhole;
using testing::LineSettings;
using testing::MemorySink;
using testing::MemorySource;
using testing::Transferred;
using ReceiveMode = YmodemMode;

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text += static_cast<char>(value);
    return text;
}

TEST(YmodemFrames, CheckValuesOfKnownStrings) {
    const struct {
        std::string text;
        std::uint16_t crc;
        std::uint8_t sum;
    } rows[] = {
        {"123456789", 0x31c3, 0xdd},
        {"A", 0x58e5, 0x41},
        {"", 0, 0},
        {std::string(128, '\0'), 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(crc16(row.text), row.crc) << row.text;
        EXPECT_EQ(checksum(row.text), row.sum) << row.text;
    }
}

TEST(YmodemFrames, BlocksAsTheyGoOnTheLine) {
    // SOH 01 FE Data[3] ^Z[125] CRC CRC, the data block of the description's figures.
    std::string data = "abc" + std::string(125, Sub);
    const std::uint16_t crc = crc16(data);
    EXPECT_EQ(buildBlock(1, "abc", ShortBlock, Check::Crc16, Sub),
        bytes({Soh, 1, 0xfe}) + data + bytes({crc >> 8, crc & 0xff}));
    EXPECT_EQ(
        buildBlock(2, "abc", ShortBlock, Check::Checksum, Sub), bytes({Soh, 2, 0xfd}) + data + bytes({checksum(data)}));
    const std::string longBlock = buildBlock(255, std::string(1024, 'x'), LongBlock, Check::Crc16, Sub);
    EXPECT_EQ(longBlock.size(), 1029u);
    EXPECT_EQ(longBlock.substr(0, 3), bytes({Stx, 255, 0}));
    // The empty block 0 that ends a batch: SOH 00 FF NUL[128] CRC CRC (the CRC of NULs is 0).
    EXPECT_EQ(endOfBatchBlock(Check::Crc16), bytes({Soh, 0, 0xff}) + std::string(128, '\0') + bytes({0, 0}));
}

TEST(YmodemFrames, Block0NamesTheFileWithItsSizeAndTime) {
    const std::string header = *headerBlock({"foo.c", 1234, 0'14'000'000'000}, Check::Crc16);
    std::string data = std::string(
        "foo.c\0"
        "1234 14000000000",
        22);
    data.resize(128, '\0');
    const std::uint16_t crc = crc16(data);
    EXPECT_EQ(header, bytes({Soh, 0, 0xff}) + data + bytes({crc >> 8, crc & 0xff}));
    // A name too long for 128 bytes takes a 1K block 0; one too long for 1024 is refused.
    EXPECT_EQ(headerBlock({std::string(200, 'n'), 1, 0}, Check::Crc16)->front(), Stx);
    EXPECT_FALSE(headerBlock({std::string(1020, 'n'), 1, 0}, Check::Crc16));
}

TEST(YmodemFrames, ReadsBlocksAndHeaders) {
    const std::string block = buildBlock(7, "data", ShortBlock, Check::Crc16, Sub);
    EXPECT_EQ(parseBlock(block.substr(0, 132), Check::Crc16).framing, Framing::NeedMore);
    const Parsed whole = parseBlock(block + "rest", Check::Crc16);
    EXPECT_EQ(whole.framing, Framing::Whole);
    EXPECT_EQ(whole.length, 133u);
    EXPECT_EQ(whole.block.number, 7);
    for (const std::size_t at : {2, 50, 131}) {
        std::string hit = block;
        hit[at] ^= 0x10;
        EXPECT_EQ(parseBlock(hit, Check::Crc16).framing, Framing::Bad) << at;
    }
    const struct {
        std::string data;
        const char* name;  // nullptr: no header at all
        std::optional<std::uint64_t> size;
        std::optional<std::int64_t> modified = std::nullopt;
    } headers[] = {
        {std::string("foo.c\0", 6), "foo.c", std::nullopt},
        {std::string("foo.c\0"
                     "1234 14000000000 644",
             26),
            "foo.c", 1234, 0'14'000'000'000},
        {std::string("a\0"
                     "1 14000000000\0",
             16),
            "a", 1, 0'14'000'000'000},
        // No date: none given, 0 (unknown), not octal, negative, too big for 64 bits.
        {std::string("a\0"
                     "1 0",
             5),
            "a", 1},
        {std::string("a\0"
                     "1 19",
             6),
            "a", 1},
        {std::string("a\0"
                     "1 -5",
             6),
            "a", 1},
        {std::string("a\0"
                     "1 7777777777777777777777777",
             29),
            "a", 1},
        {std::string("a\0"
                     "0",
             3),
            "a", 0},
        {std::string("a\0"
                     "12x",
             5),
            "a", std::nullopt},
        {std::string("a\0"
                     "-1",
             4),
            "a", std::nullopt},
        {std::string("a\0"
                     "99999999999999999999999",
             25),
            "a", std::nullopt},
        {std::string(128, '\0'), "", std::nullopt},
        {"no end", nullptr, std::nullopt},
    };
    for (const auto& row : headers) {
        const std::optional<Header> header = parseHeader(row.data);
        ASSERT_EQ(header.has_value(), row.name != nullptr) << row.data;
        if (!header) continue;
        EXPECT_EQ(header->name, row.name);
        EXPECT_EQ(header->size, row.size) << row.data;
        EXPECT_EQ(header->modified, row.modified) << row.data;
    }
}

TEST(YmodemFrames, LongBlocksUntilShortOnesCostLess) {
    const std::pair<std::uint64_t, std::size_t> rows[] = {
        {5000, 1024}, {1024, 1024}, {897, 1024}, {896, 128}, {129, 128}, {1, 128}};
    for (const auto& [remaining, size] : rows) EXPECT_EQ(dataBlockSize(remaining, Check::Crc16), size) << remaining;
    EXPECT_EQ(dataBlockSize(5000, Check::Checksum), 128u);
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& byte : text) byte = static_cast<char>(random());
    return text;
}

/// An engine that flips one bit of the byte at `at` of what the engine it wraps sends.
class OneCorruptByte : public Engine {
public:
    OneCorruptByte(Engine& inner, std::size_t at) : inner_(inner), at_(at) {}
    Step start(TimePoint now) override { return hit(inner_.start(now)); }
    Step received(std::string_view bytes, TimePoint now) override { return hit(inner_.received(bytes, now)); }
    Step tick(TimePoint now) override { return hit(inner_.tick(now)); }
    Step lineReady(TimePoint now) override { return hit(inner_.lineReady(now)); }
    Step abort(TimePoint now, const std::string& reason) override { return hit(inner_.abort(now, reason)); }

private:
    Step hit(Step step) {
        if (at_ >= sent_ && at_ < sent_ + step.toLine.size()) step.toLine[at_ - sent_] ^= 0x04;
        sent_ += step.toLine.size();
        return step;
    }
    Engine& inner_;
    std::size_t at_;
    std::size_t sent_ = 0;
};

Transferred transfer(const std::vector<MemorySource::File>& files, ReceiveMode mode, const LineSettings& line,
    std::size_t corruptAt = SIZE_MAX) {
    Transferred run{MemorySource(files), {}, {}};
    const auto sender = makeYmodemSender(run.source, line.bitsPerSecond);
    const auto receiver = makeYmodemReceiver(run.sink, mode, line.bitsPerSecond);
    OneCorruptByte hit(*sender, corruptAt);
    run.outcome = testing::run(hit, *receiver, line);
    return run;
}

/// Both ends gave up in time, and no file is called whole that is not.
void expectFailed(const Transferred& run, const std::vector<MemorySource::File>& files, const std::string& what) {
    EXPECT_TRUE(run.outcome.first.finished && !run.outcome.first.succeeded) << what;
    EXPECT_TRUE(run.outcome.second.finished && !run.outcome.second.succeeded) << what;
    EXPECT_FALSE(run.outcome.first.failure.empty() || run.outcome.second.failure.empty()) << what;
    bool someFailed = run.sink.files.size() < files.size();
    for (std::size_t i = 0; i < run.sink.files.size(); ++i) {
        const MemorySink::File& file = run.sink.files[i];
        EXPECT_TRUE(file.ended) << what;
        if (file.whole) {
            EXPECT_TRUE(file.bytes == files[i].bytes) << what << ": " << file.name;
        }
        someFailed = someFailed || !file.whole;
    }
    EXPECT_TRUE(someFailed) << what;
}

const std::vector<MemorySource::File> batch{{"FIRST.BIN", randomBytes(20000, 1)}, {"SECOND.TXT", "one line\r\n"}};

TEST(YmodemLine, EachModeThroughAFaultyLine) {
    const LineSettings clean;
    const auto with = [](auto change) {
        LineSettings line;
        change(line);
        return line;
    };
    const auto noise = with([](LineSettings& l) { l.toReceiver.corruptRate = l.toSender.corruptRate = 1e-4; });
    const auto drops = with([](LineSettings& l) { l.toReceiver.dropRate = l.toSender.dropRate = 1e-4; });
    // Enough for every seed to hit a 20 KB stream.
    const auto heavyNoise = with([](LineSettings& l) { l.toReceiver.corruptRate = 1e-3; });
    const auto heavyDrops = with([](LineSettings& l) { l.toReceiver.dropRate = 1e-3; });
    const auto duplicates = with([](LineSettings& l) { l.toReceiver.duplicateRate = l.toSender.duplicateRate = 1e-3; });
    const auto cutToReceiver = with([](LineSettings& l) { l.toReceiver.cutAfter = 9000; });
    const auto cutToSender = with([](LineSettings& l) { l.toSender.cutAfter = 6; });
    const auto slow = with([](LineSettings& l) { l.bitsPerSecond = 2400; });
    const struct {
        const char* what;
        ReceiveMode mode;
        LineSettings line;
        bool whole;
    } rows[] = {
        {"streaming, clean", ReceiveMode::Streaming, clean, true},
        {"streaming at 2400", ReceiveMode::Streaming, slow, true},
        {"streaming, noise", ReceiveMode::Streaming, heavyNoise, false},
        {"streaming, drops", ReceiveMode::Streaming, heavyDrops, false},
        {"streaming, cut off", ReceiveMode::Streaming, cutToReceiver, false},
        {"streaming, answers cut off", ReceiveMode::Streaming, cutToSender, false},
        {"CRC, clean", ReceiveMode::Crc, clean, true},
        {"CRC at 2400", ReceiveMode::Crc, slow, true},
        {"CRC, noise", ReceiveMode::Crc, noise, true},
        {"CRC, drops", ReceiveMode::Crc, drops, true},
        {"CRC, duplicates", ReceiveMode::Crc, duplicates, true},
        {"CRC, cut off", ReceiveMode::Crc, cutToReceiver, false},
        {"CRC, answers cut off", ReceiveMode::Crc, cutToSender, false},
        {"checksum, clean", ReceiveMode::Checksum, clean, true},
        {"checksum, noise", ReceiveMode::Checksum, noise, true},
    };
    for (const auto& row : rows) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            LineSettings line = row.line;
            line.seed = seed;
            const Transferred run = transfer(batch, row.mode, line);
            const std::string what = std::string(row.what) + ", seed " + std::to_string(seed);
            if (row.whole) expectArrivedWhole(run, batch, what);
            else expectFailed(run, batch, what);
        }
    }
}

TEST(YmodemLine, OneCorruptByteEndsAStreamAtOnce) {
    // Byte 5000 of the line lies in the first file's data; both ends give up within seconds.
    const Transferred run = transfer(batch, ReceiveMode::Streaming, LineSettings{}, 5000);
    expectFailed(run, batch, "one corrupt byte");
    EXPECT_LT(run.outcome.elapsed.count(), 5.0);
    ASSERT_EQ(run.sink.files.size(), 1u);
    EXPECT_FALSE(run.sink.files[0].whole);
    EXPECT_FALSE(run.source.results.at(0).whole);
}

TEST(YmodemLine, FilesAtAndAroundTheBlockSizes) {
    for (const std::size_t size : {0, 1, 127, 128, 129, 896, 897, 1023, 1024, 1025, 2048, 70000}) {
        for (const ReceiveMode mode : {ReceiveMode::Streaming, ReceiveMode::Crc, ReceiveMode::Checksum}) {
            const std::vector<MemorySource::File> files{{"F.BIN", randomBytes(size, static_cast<unsigned>(size))}};
            expectArrivedWhole(transfer(files, mode, LineSettings{}), files,
                "size " + std::to_string(size) + ", mode " + std::to_string(static_cast<int>(mode)));
        }
    }
}

TEST(YmodemLine, ABatchOfThree) {
    const std::vector<MemorySource::File> files{
        {"ONE", randomBytes(1024, 7)}, {"TWO", ""}, {"THREE", randomBytes(1025, 8)}};
    for (const ReceiveMode mode : {ReceiveMode::Streaming, ReceiveMode::Crc})
        expectArrivedWhole(transfer(files, mode, LineSettings{}), files, "batch of three");
    expectArrivedWhole(transfer({}, ReceiveMode::Streaming, LineSettings{}), {}, "an empty batch");
}

/// A far end that says `first`, then `again` ten times a second, whatever it hears (nothing
/// at all, with both empty).
class Flood : public Engine {
public:
    Flood(std::string first, std::string again) : first_(std::move(first)), again_(std::move(again)) {}
    Step start(TimePoint now) override { return after(now, first_); }
    Step received(std::string_view, TimePoint now) override { return after(now, {}); }
    Step tick(TimePoint now) override { return after(now, again_); }
    Step abort(TimePoint, const std::string&) override { return {}; }

private:
    static Step after(TimePoint now, std::string bytes) {
        Step step;
        step.toLine = std::move(bytes);
        step.wakeAt = now + std::chrono::milliseconds(100);
        return step;
    }
    std::string first_;
    std::string again_;
};

TEST(YmodemLine, AFloodingFarEndIsGivenUpOn) {
    const std::string header = *headerBlock({"F", 1000, 0}, Check::Crc16);
    const std::string block = buildBlock(1, "x", ShortBlock, Check::Crc16, Sub);
    const std::string eot(1, Eot);
    const struct {
        const char* what;
        std::string first;
        std::string again;
        bool toSender;
    } rows[] = {
        {"a silent sender", "", "", false},
        {"garbage to a receiver", "", std::string(300, 'x'), false},
        {"bad blocks to a receiver", "", std::string(1, Soh).append(300, 'x'), false},
        {"block 0 again and again", header, header, false},
        {"block 1 again and again", header + block, block, false},
        {"EOT again and again", header + block, eot, false},
        {"a silent receiver", "", "", true},
        {"NAKs to a sender", "C", std::string(1, Nak), true},
        {"garbage to a sender", "C", std::string(300, 'x'), true},
    };
    for (const auto& row : rows) {
        for (const ReceiveMode mode : {ReceiveMode::Crc, ReceiveMode::Streaming}) {
            MemorySource source(batch);
            MemorySink sink;
            const auto sender = makeYmodemSender(source, 0);
            const auto receiver = makeYmodemReceiver(sink, mode, 0);
            Flood flood(row.first, row.again);
            LineSettings line;
            line.limit = std::chrono::seconds(600);
            const testing::Outcome outcome =
                row.toSender ? testing::run(*sender, flood, line) : testing::run(flood, *receiver, line);
            const Step& ours = row.toSender ? outcome.first : outcome.second;
            EXPECT_TRUE(ours.finished && !ours.succeeded) << row.what;
            for (const MemorySink::File& file : sink.files) EXPECT_FALSE(file.whole) << row.what;
        }
    }
}

TEST(YmodemLine, AbortCancelsAndEndsTheOpenFile) {
    MemorySink sink;
    const auto receiver = makeYmodemReceiver(sink, ReceiveMode::Streaming, 0);
    receiver->start(TimePoint{});
    receiver->received(*headerBlock({"F", 5000, 0}, Check::Crc16), TimePoint{});
    const Step step = receiver->abort(TimePoint{}, "the line was lost");
    EXPECT_EQ(step.toLine, std::string(CancelLength, Can));
    EXPECT_TRUE(step.finished && !step.succeeded);
    ASSERT_EQ(sink.files.size(), 1u);
    EXPECT_TRUE(sink.files[0].ended && !sink.files[0].whole);
    EXPECT_EQ(sink.files[0].reason, "the line was lost");
}

TEST(YmodemLine, StreamingFillsTheLine) {
    // The share of the line's capacity that a 1 MB file's bytes take, streaming and waiting
    // for an ACK per block; printed for the protocol notes, streaming checked to stay near 1.
    const std::vector<MemorySource::File> files{{"BIG.BIN", randomBytes(1 << 20, 3)}};
    for (const unsigned speed : {115200u, 2400u}) {
        for (const ReceiveMode mode : {ReceiveMode::Streaming, ReceiveMode::Crc}) {
            LineSettings line;
            line.bitsPerSecond = speed;
            line.limit = std::chrono::seconds(20000);
            const Transferred run = transfer(files, mode, line);
            expectArrivedWhole(run, files, "1 MB");
            const double capacity = (1 << 20) * 10.0 / speed / run.outcome.elapsed.count();
            std::cout << "1 MB at " << speed << " bit/s, 20 ms each way, "
                      << (mode == ReceiveMode::Streaming ? "G" : "C") << ": " << run.outcome.elapsed.count() << " s, "
                      << capacity << " of the line\n";
            if (mode == ReceiveMode::Streaming) {
                EXPECT_GT(capacity, 0.98);
            }
        }
    }
}

TEST(YmodemLine, DatesAndLongNamesReachTheSink) {
    // The date block 0 carries goes to the sink in every mode; a 300-byte name takes a 1K
    // block 0 and arrives as sent (the sink, not the engine, makes it a name it can store).
    const std::vector<MemorySource::File> files{
        {"DATED.BIN", randomBytes(3000, 11)}, {std::string(300, 'n'), "long name\r\n"}, {"EMPTY", ""}};
    for (const ReceiveMode mode : {ReceiveMode::Streaming, ReceiveMode::Crc, ReceiveMode::Checksum}) {
        const Transferred run = transfer(files, mode, LineSettings{});
        const std::string what = "mode " + std::to_string(static_cast<int>(mode));
        expectArrivedWhole(run, files, what);
        for (const MemorySink::File& file : run.sink.files)
            EXPECT_EQ(file.modified, std::optional<std::int64_t>(1700000000)) << what << ": " << file.name;
    }
}

/// A YMODEM-G sender of the tests' own, as a board's program sends: it waits for G, sends
/// block 0, takes the next byte as the ACK it looks for there (so a G that comes then is
/// eaten), waits for G, streams the file in 1K blocks, sends EOT until it is ACKed, and after
/// the next G sends the closing block 0 and ends once that is ACKed or a second has passed.
class GSenderThatEatsAByte : public Engine {
public:
    GSenderThatEatsAByte(std::string name, std::string bytes, std::int64_t modified, std::size_t eaten)
        : name_(std::move(name)), bytes_(std::move(bytes)), modified_(modified), eaten_(eaten) {}
    Step start(TimePoint) override { return {}; }
    Step received(std::string_view bytes, TimePoint now) override {
        Step step;
        for (const char byte : bytes) {
            if (phase_ == Phase::Eat) {
                if (eaten_-- == 0) phase_ = Phase::AwaitDataG;
                else continue;
            }
            if (phase_ == Phase::AwaitHeaderG && byte == 'G') {
                std::string header = name_;
                header += '\0';
                header.append(std::to_string(bytes_.size())).append(" ").append(octal(modified_));
                step.toLine += block(0, header, 128);
                phase_ = eaten_ ? Phase::Eat : Phase::AwaitDataG;
            } else if (phase_ == Phase::AwaitDataG && byte == 'G') {
                std::uint8_t number = 1;
                for (std::size_t at = 0; at < bytes_.size(); at += 1024)
                    step.toLine += block(number++, bytes_.substr(at, 1024), 1024);
                step.toLine += '\x04';
                phase_ = Phase::AwaitEotAck;
            } else if (phase_ == Phase::AwaitEotAck && byte == '\x15') {
                step.toLine += '\x04';
            } else if (phase_ == Phase::AwaitEotAck && byte == '\x06') {
                phase_ = Phase::AwaitEndG;
            } else if (phase_ == Phase::AwaitEndG && byte == 'G') {
                step.toLine += block(0, "", 128);
                phase_ = Phase::AwaitEndAck;
                endBy_ = now + std::chrono::seconds(1);
            } else if (phase_ == Phase::AwaitEndAck && byte == '\x06') {
                step.finish(true, "");
                phase_ = Phase::Done;
            }
        }
        if (phase_ == Phase::AwaitEndAck) step.wakeAt = endBy_;
        return step;
    }
    Step tick(TimePoint now) override {
        Step step;
        if (phase_ == Phase::AwaitEndAck && now >= endBy_) step.finish(true, "");
        return step;
    }
    Step abort(TimePoint, const std::string&) override { return {}; }

private:
    enum class Phase { AwaitHeaderG, Eat, AwaitDataG, AwaitEotAck, AwaitEndG, AwaitEndAck, Done };
    static std::string octal(std::int64_t value) {
        std::ostringstream out;
        out << std::oct << value;
        return out.str();
    }
    // XMODEM's CRC-16 (polynomial 0x1021, no reflection, starting at 0), bit by bit.
    static std::uint16_t crc(const std::string& data) {
        std::uint16_t value = 0;
        for (const char byte : data) {
            value ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(byte) << 8);
            for (int bit = 0; bit < 8; ++bit)
                value = static_cast<std::uint16_t>(value & 0x8000 ? (value << 1) ^ 0x1021 : value << 1);
        }
        return value;
    }
    static std::string block(std::uint8_t number, std::string data, std::size_t size) {
        data.resize(size, number == 0 ? '\0' : '\x1a');
        const std::uint16_t check = crc(data);
        std::string framed;
        framed += size == 1024 ? '\x02' : '\x01';
        framed += static_cast<char>(number);
        framed += static_cast<char>(~number);
        framed.append(data);
        framed += static_cast<char>(check >> 8);
        framed += static_cast<char>(check & 0xff);
        return framed;
    }
    std::string name_;
    std::string bytes_;
    std::int64_t modified_;
    std::size_t eaten_;
    Phase phase_ = Phase::AwaitHeaderG;
    TimePoint endBy_{};
};

TEST(YmodemLine, AStreamingSenderThatEatsTheGAfterBlock0IsAskedAgain) {
    const std::string data = randomBytes(5000, 21);
    for (const std::size_t eaten : {0u, 1u}) {
        GSenderThatEatsAByte sender("EATER.BIN", data, 0'14'000'000'000, eaten);
        MemorySink sink;
        const auto receiver = makeYmodemReceiver(sink, ReceiveMode::Streaming, 0);
        const testing::Outcome outcome = testing::run(sender, *receiver, LineSettings{});
        const std::string what = std::to_string(eaten) + " bytes eaten";
        EXPECT_TRUE(outcome.second.finished && outcome.second.succeeded) << what << ": " << outcome.second.failure;
        ASSERT_EQ(sink.files.size(), 1u) << what;
        EXPECT_TRUE(sink.files[0].whole && sink.files[0].bytes == data) << what;
        EXPECT_EQ(sink.files[0].modified, std::optional<std::int64_t>(0'14'000'000'000)) << what;
    }
}

std::unique_ptr<Engine> sending(MemorySource& source, MemorySink&) { return makeYmodemSender(source, 115200); }

TEST(YmodemHostile, SenderEndsUnfooledByEveryFarEnd) {
    // The receiver's bytes that each could start or answer something: G, C, NAK, ACK, CAN.
    const std::vector<std::string> patterns{"G", "C", "\x15", "\x06", "\x18"};
    testing::expectHostileFarEndsEndIt(
        sending, testing::hostileFarEnds(115200, patterns), std::chrono::seconds(120), batch);
}

TEST(YmodemHostile, NoRandomFloodGetsAFileCountedSent) {
    // Random bytes hold G, C, ACK and NAK: the sender starts, but no ACK amid the noise counts.
    std::vector<testing::HostileFarEnd> floods;
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
        floods.push_back({"random flood, seed " + std::to_string(seed),
            [seed] { return std::make_unique<testing::Flood>(115200, seed); }});
    testing::expectHostileFarEndsEndIt(sending, floods, std::chrono::seconds(120), batch);
}

TEST(YmodemHostile, ReceiverEndsUnfooledByEveryFarEnd) {
    const std::string header = *headerBlock({"F", 1000, 0}, Check::Crc16);
    const std::string block = buildBlock(1, "x", ShortBlock, Check::Crc16, Sub);
    const std::vector<std::string> patterns{std::string(1, Soh), std::string(1, Stx), std::string(1, Eot),
        std::string(1, Can) + "x", header, header + block, header + std::string(1, Eot)};
    for (const ReceiveMode mode : {ReceiveMode::Streaming, ReceiveMode::Crc, ReceiveMode::Checksum}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
        testing::expectHostileFarEndsEndIt(
            [mode](MemorySource&, MemorySink& sink) { return makeYmodemReceiver(sink, mode, 115200); },
            testing::hostileFarEnds(115200, patterns), std::chrono::seconds(120), {});
    }
}

TEST(YmodemHostile, ABatchEndsWellOnlyOnTheAckOfItsClosingBlock0) {
    // A streaming receiver that takes the whole batch but never ACKs the closing block 0:
    // every file was sent, the batch did not end as the protocol prescribes.
    class NoEndAck : public Engine {
    public:
        explicit NoEndAck(MemorySink& sink) : inner_(makeYmodemReceiver(sink, ReceiveMode::Streaming, 0)) {}
        Step start(TimePoint now) override { return inner_->start(now); }
        Step received(std::string_view bytes, TimePoint now) override {
            Step step = inner_->received(bytes, now);
            if (step.finished && step.toLine == std::string(1, Ack)) step.toLine.clear();
            return step;
        }
        Step tick(TimePoint now) override { return inner_->tick(now); }
        Step abort(TimePoint now, const std::string& why) override { return inner_->abort(now, why); }

    private:
        std::unique_ptr<Engine> inner_;
    };
    MemorySource source(batch);
    MemorySink sink;
    const auto sender = makeYmodemSender(source, 0);
    NoEndAck receiver(sink);
    LineSettings line;
    line.untilFirstFinishes = true;
    const testing::Outcome outcome = testing::run(*sender, receiver, line);
    EXPECT_TRUE(outcome.first.finished && !outcome.first.succeeded);
    EXPECT_LE(outcome.firstFinishedAfter, std::chrono::seconds(120));
    ASSERT_EQ(source.results.size(), 2u);
    EXPECT_TRUE(source.results[0].whole && source.results[1].whole);
}

TEST(YmodemDsz, SendAndStreamingReceivePlansCarryTheEngine) {
    const auto split = [](const std::string& line) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        return words;
    };
    const struct {
        const char* line;
        bool sending;
        const char* files;
    } rows[] = {
        {"port 1 speed 2400 sb -k A.ZIP B.ZIP", true, "A.ZIP B.ZIP"}, {"port 2 speed rb -g", false, ""},
        {"port 2 speed 9600 rb -g A.ZIP", false, ""},  // the names come from the sender
    };
    for (const auto& row : rows) {
        const ParseResult result = parseDszArguments(split(row.line));
        ASSERT_TRUE(result.plan) << row.line << ": " << result.error;
        const TransferPlan& plan = *result.plan;
        EXPECT_TRUE(plan.program.empty() && plan.arguments.empty()) << row.line;
        EXPECT_EQ(plan.sending, row.sending) << row.line;
        EXPECT_EQ(plan.protocol, LoggedProtocol::Ymodem) << row.line;
        EXPECT_EQ(plan.blockSize, 1024u) << row.line;
        std::string files;
        for (const std::string& file : plan.filesToSend) files += (files.empty() ? "" : " ") + file;
        EXPECT_EQ(files, row.files) << row.line;
        ASSERT_TRUE(plan.engine) << row.line;
        MemorySource source({});
        MemorySink sink;
        const std::unique_ptr<Engine> engine =
            plan.engine(row.sending ? &source : nullptr, row.sending ? nullptr : &sink);
        if (row.sending) {
            EXPECT_TRUE(testing::sameKind(engine.get(), *makeYmodemSender(source, 0))) << row.line;
        } else {
            // The streaming receiver asks with 'G'.
            ASSERT_TRUE(testing::sameKind(engine.get(), *makeYmodemReceiver(sink, ReceiveMode::Streaming, 0)))
                << row.line;
            EXPECT_EQ(engine->start(TimePoint{}).toLine, "G") << row.line;
        }
    }
    for (const char* refused : {"port 1 speed 2400 sb -k", "port 1 speed 2400 sb -k -x A", "port 1 speed 2400 rb -G"})
        EXPECT_FALSE(parseDszArguments(split(refused)).plan) << refused;
}

}  // namespace
}  // namespace drivers::protocols
