// WXmodem: the worked examples of "Xmodem, CRC Xmodem, Wxmodem File Transfer Protocols"
// (1986), the byte level, the sender against the receiver through the simulated line, and the
// WXMODEM driver's grammar.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "commands/wxmodem_grammar.h"
#include "protocols/hostile_far_ends.h"
#include "protocols/simulated_line.h"
#include "protocols/wxmodem.h"

namespace drivers::protocols {
namespace {

using namespace wxmodem;
using testing::MemorySink;
using testing::MemorySource;

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text += static_cast<char>(value);
    return text;
}

// The CRC of one byte from 0 is the description's table (Appendix A, 7.3), read as 16 bits.
TEST(WxmodemFrames, CrcOfEachByteIsTheDescriptionsTable) {
    const struct {
        int byte;
        int table;
    } rows[] = {{0, 0}, {1, 4129}, {2, 8258}, {7, 28903}, {8, -32504}, {15, -3601}, {16, 4657}, {119, 3696}, {120, -97},
        {128, -28280}, {248, 28183}, {255, 7920}};
    for (const auto& row : rows) {
        EXPECT_EQ(crc16(bytes({row.byte})), static_cast<std::uint16_t>(row.table)) << row.byte;
    }
    EXPECT_EQ(crc16("123456789"), 0x31C3);  // CRC-16/XMODEM's check value
}

// Rule 6.2.1: DLE, X-On, X-Off and SYN travel as DLE and the byte xor 64; no other byte does.
TEST(WxmodemFrames, EscapesExactlyDleXonXoffAndSyn) {
    const struct {
        int byte;
        std::string travels;
    } rows[] = {{0x10, bytes({0x10, 0x50})}, {0x11, bytes({0x10, 0x51})}, {0x13, bytes({0x10, 0x53})},
        {0x16, bytes({0x10, 0x56})}, {0x01, bytes({0x01})}, {0x18, bytes({0x18})}, {0x50, bytes({0x50})},
        {0x91, bytes({0x91})}, {0x93, bytes({0x93})}};
    for (const auto& row : rows) EXPECT_EQ(escaped(bytes({row.byte})), row.travels) << row.byte;
    int escapedCount = 0;
    for (int byte = 0; byte < 256; ++byte) escapedCount += mustEscape(static_cast<char>(byte));
    EXPECT_EQ(escapedCount, 4);
}

// Every byte value, in the data and as a sequence number, comes back out of the reader as sent.
TEST(WxmodemFrames, AllByteValuesRoundTrip) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    for (int sequence = 0; sequence < 256; ++sequence) {
        const std::string block = all.substr(sequence < 128 ? 0 : 128, BlockSize);
        PacketReader reader;
        Found last;
        for (const char byte : buildPacket(static_cast<std::uint8_t>(sequence), block)) {
            if (Found found = reader.take(byte); found.kind != Found::Nothing) last = found;
        }
        ASSERT_EQ(last.kind, Found::Packet) << sequence;
        EXPECT_TRUE(last.good) << sequence;
        EXPECT_EQ(last.sequence, sequence);
        EXPECT_EQ(last.data, block) << sequence;
    }
}

// The packet byte by byte: lead-in, SOH, number and complement, the padded block, the CRC,
// each escaped where it must be (6.2.1 includes the number and the CRC).
TEST(WxmodemFrames, PacketLayout) {
    std::string padded(BlockSize, Pad);
    padded.front() = 'A';
    const std::uint16_t crc = crc16(padded);
    EXPECT_EQ(
        buildPacket(1, "A"), bytes({Syn, Syn, Soh, 0x01, 0xFE}) + padded + escaped(bytes({crc >> 8, crc & 0xFF})));
    // Block 0x11's number is an X-On, block 0xEF's complement a DLE.
    EXPECT_EQ(buildPacket(0x11, padded).substr(0, 6), bytes({Syn, Syn, Soh, Dle, 0x51, 0xEE}));
    EXPECT_EQ(buildPacket(0xEF, padded).substr(0, 6), bytes({Syn, Syn, Soh, 0xEF, Dle, 0x50}));
    // A block of DLEs doubles: 3 + 2 + 256 + the CRC's two or up to four bytes.
    const std::string dles(BlockSize, Dle);
    EXPECT_EQ(buildPacket(1, dles).size(), 3 + 2 + 256 + escaped(bytes({crc16(dles) >> 8, crc16(dles) & 0xFF})).size());
    EXPECT_LE(buildPacket(0x10, dles).size(), LongestPacket);
}

// What the reader makes of a line that is not a clean packet.
TEST(WxmodemFrames, ReaderFindsPacketsEndsAndCancels) {
    const std::string packet = buildPacket(1, "xyz");
    const struct {
        const char* what;
        std::string line;
        std::vector<Found::Kind> found;
    } rows[] = {
        {"noise, then a packet", "noise" + packet, {Found::Packet}},
        {"a SYN in the middle", packet.substr(0, 40) + packet, {Found::Broken, Found::Packet}},
        {"a DLE before a plain byte", packet.substr(0, 40) + bytes({Dle, 'a'}) + packet,
            {Found::Broken, Found::Packet}},
        {"an X-On inside is flow control", packet.substr(0, 40) + bytes({Xon}) + packet.substr(40), {Found::Packet}},
        {"EOT after a packet", packet + bytes({Eot}), {Found::Packet, Found::EndOfFile}},
        {"EOT inside noise is noise", "noise" + bytes({Eot}), {}},
        {"CAN CAN between packets", packet + bytes({Can, Can}), {Found::Packet, Found::Cancel}},
        {"CAN CAN inside a packet is data", buildPacket(1, bytes({Can, Can})), {Found::Packet}},
    };
    for (const auto& row : rows) {
        PacketReader reader;
        std::vector<Found::Kind> found;
        for (const char byte : row.line) {
            if (Found one = reader.take(byte); one.kind != Found::Nothing) found.push_back(one.kind);
        }
        EXPECT_EQ(found, row.found) << row.what;
    }
}

std::string content(std::size_t size) {
    std::mt19937 random(7);
    std::string text(size, '\0');
    for (char& byte : text) byte = static_cast<char>(random());
    return text;
}

std::string padded(std::string text) {
    text.resize((text.size() + BlockSize - 1) / BlockSize * BlockSize, Pad);
    return text;
}

struct Run {
    explicit Run(const std::string& file) : source({{"A.ZIP", file}}) {}
    MemorySource source;
    MemorySink sink;
    testing::Outcome outcome;
};

std::unique_ptr<Run> transfer(const std::string& file, testing::LineSettings line, std::size_t window = Window) {
    auto run = std::make_unique<Run>(file);
    const auto sender = makeWxmodemSender(run->source, window);
    const auto receiver = makeWxmodemReceiver(run->sink, "A.ZIP");
    run->outcome = testing::run(*sender, *receiver, line);
    return run;
}

TEST(Wxmodem, SenderAgainstReceiverThroughFaults) {
    using std::chrono::milliseconds;
    const auto line = [](unsigned speed, testing::Faults toReceiver, testing::Faults toSender) {
        testing::LineSettings settings;
        settings.bitsPerSecond = speed;
        settings.delay = milliseconds(20);
        settings.toReceiver = toReceiver;
        settings.toSender = toSender;
        return settings;
    };
    const testing::Faults clean;
    const testing::Faults noise{0, 1e-4, 0, UINT64_MAX};
    const testing::Faults drops{1e-4, 0, 0, UINT64_MAX};
    const testing::Faults duplicates{0, 0, 1e-4, UINT64_MAX};
    const testing::Faults silent{0, 0, 0, 0};
    const testing::Faults cutMidFile{0, 0, 0, 15000};
    const struct {
        const char* what;
        testing::LineSettings line;
        std::size_t size;
        bool whole;
    } rows[] = {
        {"clean", line(115200, clean, clean), 30000, true},
        {"clean at 2400", line(2400, clean, clean), 30000, true},
        {"empty file (no block proves it)", line(115200, clean, clean), 0, false},
        {"one block", line(115200, clean, clean), BlockSize, true},
        {"one block and a byte", line(115200, clean, clean), BlockSize + 1, true},
        {"the window and a byte", line(115200, clean, clean), Window * BlockSize + 1, true},
        {"noise both ways", line(115200, noise, noise), 60000, true},
        {"noise at 2400", line(2400, noise, noise), 30000, true},
        {"drops both ways", line(115200, drops, drops), 60000, true},
        {"duplicates both ways", line(115200, duplicates, duplicates), 60000, true},
        {"silent far ends", line(115200, silent, silent), 30000, false},
        {"a receiver that hears nothing", line(115200, silent, clean), 30000, false},
        {"a sender that hears nothing", line(115200, clean, silent), 30000, false},
        {"cut off mid-file", line(115200, cutMidFile, clean), 30000, false},
        {"answers cut off mid-file", line(115200, clean, testing::Faults{0, 0, 0, 100}), 30000, false},
    };
    for (const auto& row : rows) {
        const std::string file = content(row.size);
        const auto run = transfer(file, row.line);
        ASSERT_TRUE(run->outcome.bothFinished) << row.what;
        ASSERT_EQ(run->sink.files.size(), 1u) << row.what;
        const MemorySink::File& got = run->sink.files.front();
        EXPECT_EQ(got.name, "A.ZIP");
        EXPECT_FALSE(got.size) << row.what;
        EXPECT_TRUE(got.ended) << row.what;
        EXPECT_EQ(got.whole, row.whole) << row.what << ": " << got.reason;
        ASSERT_EQ(run->source.results.size(), 1u) << row.what;
        if (row.whole) {
            EXPECT_EQ(got.bytes, padded(file)) << row.what;
            EXPECT_TRUE(run->outcome.second.succeeded) << row.what;
            // Only a lost last ACK can leave the sender unsure of a file that arrived.
            if (row.line.toSender.dropRate == 0) {
                EXPECT_TRUE(run->outcome.first.succeeded) << row.what;
            }
        } else {
            EXPECT_FALSE(run->outcome.first.succeeded) << row.what;
            EXPECT_FALSE(run->outcome.second.succeeded) << row.what;
            EXPECT_FALSE(run->source.results.front().whole) << row.what;
        }
    }
}

// Four blocks on the line at a time keep it busy where one at a time waits out each round trip;
// the figures (the share of the line's bits that carry the file) are printed for the record.
TEST(Wxmodem, WindowKeepsTheLineBusy) {
    const std::string file = content(1 << 20);
    for (const unsigned speed : {115200u, 2400u}) {
        double share[2] = {};
        for (const std::size_t window : {Window, std::size_t{1}}) {
            testing::LineSettings line;
            line.bitsPerSecond = speed;
            line.limit = std::chrono::seconds(20000);
            const auto run = transfer(file, line, window);
            ASSERT_TRUE(run->outcome.bothFinished && run->sink.files.front().whole);
            const double lineSeconds = static_cast<double>(file.size()) * 10 / speed;
            share[window == 1] = lineSeconds / run->outcome.elapsed.count();
            std::printf("1 MB at %u bit/s, 20 ms each way, window %zu: %.1f s, %.1f%% of the line\n", speed, window,
                run->outcome.elapsed.count(), 100 * share[window == 1]);
        }
        EXPECT_GT(share[0], share[1]) << speed;
    }
}

// The sender stops on an X-Off until an X-On, or ten seconds (6.2.7).
TEST(Wxmodem, SenderHoldsOnXoff) {
    MemorySource source({{"A", content(10 * BlockSize)}});
    const auto sender = makeWxmodemSender(source);
    const TimePoint zero{};
    sender->start(zero);
    Step step = sender->received(bytes({'W', Xoff}), zero);
    EXPECT_EQ(step.toLine, "");
    EXPECT_EQ(step.wakeAt, zero + XoffWait);
    step = sender->received(bytes({Xon}), zero + std::chrono::seconds(1));
    EXPECT_EQ(step.toLine.substr(0, 3), bytes({Syn, Syn, Soh}));
    // Another X-Off between an ACK and its number holds the next block back; the time lets it go.
    step = sender->received(bytes({Ack, Xoff, 1}), zero + std::chrono::seconds(2));
    EXPECT_EQ(step.toLine, "");
    step = sender->tick(zero + std::chrono::seconds(12));
    EXPECT_EQ(step.toLine.substr(0, 5), bytes({Syn, Syn, Soh, 5, 0xFA}));
}

// A stranger's flood of noise, SYNs or repeated blocks ends the receiver, bounded.
TEST(Wxmodem, ReceiverBoundsWhatTheFarEndSends) {
    const std::string floods[] = {std::string(1 << 20, 'x'), std::string(1 << 20, Syn), [] {
                                      std::string repeated = buildPacket(1, "a");
                                      for (int i = 0; i < 100; ++i) repeated += buildPacket(1, "a");
                                      return repeated;
                                  }()};
    for (const std::string& flood : floods) {
        MemorySink sink;
        const auto receiver = makeWxmodemReceiver(sink, "A");
        const TimePoint zero{};
        receiver->start(zero);
        receiver->received(buildPacket(1, "a"), zero);
        Step step;
        for (std::size_t at = 0; at < flood.size() && !step.finished; at += 4096) {
            step = receiver->received(std::string_view(flood).substr(at, 4096), zero);
            EXPECT_LE(step.toLine.size(), 64u);
        }
        EXPECT_TRUE(step.finished);
        EXPECT_FALSE(sink.files.front().whole);
    }
}

// A sender that sends the first `good` blocks of its file at once when it hears the receiver's
// W, then lets the next packets out one byte a second.
class TurnsIntoADrip : public Engine {
public:
    explicit TurnsIntoADrip(std::size_t good) : good_(good) {}
    Step start(TimePoint) override { return {}; }
    Step received(std::string_view bytes, TimePoint now) override {
        Step step;
        if (!begun_ && bytes.find(Start) != std::string_view::npos) {
            begun_ = true;
            for (std::size_t block = 1; block <= good_; ++block) step.toLine += packetOf(block);
            wakeAt_ = now + std::chrono::seconds(1);
        }
        step.wakeAt = wakeAt_;
        return step;
    }
    Step tick(TimePoint now) override {
        Step step;
        if (next_ == dripping_.size()) dripping_ = packetOf(++good_), next_ = 0;
        step.toLine.assign(1, dripping_[next_++]);
        wakeAt_ = now + std::chrono::seconds(1);
        step.wakeAt = wakeAt_;
        return step;
    }
    Step abort(TimePoint, const std::string&) override { return {}; }

private:
    static std::string packetOf(std::size_t block) {
        return buildPacket(
            static_cast<std::uint8_t>(block), content(block * BlockSize).substr((block - 1) * BlockSize));
    }
    std::size_t good_;
    bool begun_ = false;
    std::string dripping_;
    std::size_t next_ = 0;
    std::optional<TimePoint> wakeAt_;
};

// No far end holds the sender past twice the default line timeout, nor gets a file called
// sent: silence, drips and floods of random bytes and of the receiver's own bytes (its W, NAKs,
// ACKs with no number or with a number that names no block sent, every ACK in turn).
TEST(Wxmodem, HostileFarEndsEndTheSender) {
    using testing::HostileFarEnd;
    std::vector<HostileFarEnd> ends = testing::hostileFarEnds(
        115200, {"W", "C", bytes({Nak}), bytes({'W', Nak, 1}), bytes({'W', Ack}), bytes({'W', Ack, 7}), bytes({Eot})});
    // The file is one block, number 1: ACKs 2, 3 and 0 name none.
    const std::string wrongNumbers = bytes({'W', Ack, 2, Ack, 3, Ack, 0});
    const std::string everyAck = bytes({'W', Ack, 1, Ack, 2, Ack, 3, Ack, 0});
    ends.push_back({"a W, then silence", [] { return std::make_unique<testing::Scripted>("W"); }});
    ends.push_back({"a flood of ACKs with wrong numbers",
        [wrongNumbers] { return std::make_unique<testing::Flood>(115200, 7, wrongNumbers); }});
    ends.push_back(
        {"a flood of every ACK", [everyAck] { return std::make_unique<testing::Flood>(115200, 7, everyAck); }});
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        ends.push_back({"a random flood at 2000 B/s, seed " + std::to_string(seed),
            [seed] { return std::make_unique<testing::Flood>(20000, seed); }});
        ends.push_back({"a random flood at full rate, seed " + std::to_string(seed),
            [seed] { return std::make_unique<testing::Flood>(115200, seed); }});
    }
    for (const std::size_t size : {std::size_t{100}, 20 * BlockSize}) {
        const std::vector<MemorySource::File> files{{"A.ZIP", content(size)}};
        testing::expectHostileFarEndsEndIt([](MemorySource& source, MemorySink&) { return makeWxmodemSender(source); },
            ends, std::chrono::seconds(120), files);
    }
}

// The same for the receiver, and a sender that begins well and turns into a drip: its bytes
// never push the receiver's waits out.
TEST(Wxmodem, HostileFarEndsEndTheReceiver) {
    using testing::HostileFarEnd;
    std::vector<HostileFarEnd> ends = testing::hostileFarEnds(
        115200, {bytes({Syn, Soh}), bytes({Eot}), bytes({Can}), buildPacket(1, "first"), bytes({Syn})});
    for (const std::size_t good : {std::size_t{0}, std::size_t{3}, std::size_t{40}}) {
        ends.push_back({std::to_string(good) + " good blocks, then a drip",
            [good] { return std::make_unique<TurnsIntoADrip>(good); }});
    }
    testing::expectHostileFarEndsEndIt(
        [](MemorySource&, MemorySink& sink) { return makeWxmodemReceiver(sink, "A.ZIP"); }, ends,
        std::chrono::seconds(120), {});
}

// A receiver that got no block says so, whatever ended it; an EOT before any block is no file.
TEST(Wxmodem, ReceiverWithoutABlockSaysNoFileCame) {
    testing::expectNoFileCame([](MemorySink& sink) { return makeWxmodemReceiver(sink, "A"); },
        {"", bytes({Eot}), bytes({Can, Can}), std::string(3000, 'x')}, false, {},
        [](const testing::Outcome&, const MemorySink& sink) {
            ASSERT_EQ(sink.files.size(), 1u);
            EXPECT_FALSE(sink.files.front().whole);
        });
}

}  // namespace
}  // namespace drivers::protocols

namespace drivers {
namespace {

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(WxmodemArguments, TakesXferhubsLines) {
    const struct {
        const char* line;
        bool sending;
        unsigned port;
        unsigned speed;
        const char* sent;
        const char* folder;
    } rows[] = {
        {"-s -b 2400 -l COM1 -p y -f A.ZIP", true, 1, 2400, "A.ZIP", "."},
        {"-s -b -l COM1 -p y -f A.ZIP", true, 1, 0, "A.ZIP", "."},
        {"-b 2400 -l COM1 -p W -r -c -f A.ZIP", false, 1, 2400, "", "."},
        {"-b -l COM2 -p W -r -c -f in/sub/A.ZIP", false, 2, 0, "", "in/sub"},
        {"-r -l COM3 -f /A.ZIP", false, 3, 0, "", "/"},
    };
    for (const auto& row : rows) {
        const ParseResult result = parseWxmodemArguments(split(row.line));
        ASSERT_TRUE(result.plan) << row.line << ": " << result.error;
        const TransferPlan& plan = *result.plan;
        EXPECT_EQ(plan.sending, row.sending) << row.line;
        EXPECT_EQ(plan.port, row.port) << row.line;
        EXPECT_EQ(plan.speed.value_or(0), row.speed) << row.line;
        EXPECT_EQ(plan.filesToSend.empty() ? "" : plan.filesToSend.front(), std::string(row.sent)) << row.line;
        EXPECT_EQ(plan.receiveFolder, row.folder) << row.line;
        EXPECT_TRUE(plan.engine && plan.program.empty()) << row.line;
        EXPECT_EQ(plan.protocol, LoggedProtocol::Xmodem);
        EXPECT_EQ(plan.blockSize, 128u);
    }
    // The receiver's engine stores under the last part of the name given.
    protocols::testing::MemorySink sink;
    const auto engine = parseWxmodemArguments(split("-r -l COM1 -f in/A.ZIP")).plan->engine(nullptr, &sink);
    engine->start({});
    EXPECT_EQ(sink.files.front().name, "A.ZIP");
}

TEST(WxmodemArguments, RefusesWithOneLine) {
    const struct {
        const char* line;
        const char* error;
    } rows[] = {
        {"-s -b 2400 -l COM1 -p y -f A.ZIP B.ZIP", "WXmodem sends one file at a time"},
        {"-b 2400 -l COM1 -p W -r -c -f A.ZIP B.ZIP", "WXmodem receives into one named file"},
        {"-s -b 2400 -l COM1 -p y -x -f A.ZIP", "unknown switch -x"},
        {"-s -b 2400 -l COM1 -p y -f A.ZIP -k", "unknown switch -k"},
        {"-s -r -l COM1 -f A.ZIP", "expected one of -s (send) and -r (receive)"},
        {"-l COM1 -f A.ZIP", "expected one of -s (send) and -r (receive)"},
        {"-s -s -l COM1 -f A.ZIP", "switch -s given twice"},
        {"-s -b 2400 -l COM -p y -f A.ZIP", "no port given"},
        {"-s -b 2400 -l LPT1 -f A.ZIP", "expected a line COMP after -l"},
        {"-s -b 2400 -f A.ZIP", "no line given (-l COMP)"},
        {"-s -b fast -l COM1 -f A.ZIP", "speed fast is not a number"},
        {"-s -l COM1 -p C -f A.ZIP", "protocol C is not WXmodem (-p W or -p y)"},
        {"-s -l COM1 -p", "expected a protocol letter after -p"},
        {"-s -l COM1", "no file to send (-f FILE)"},
        {"-r -l COM1 -f", "no file to receive into (-f FILE)"},
        {"-r -l COM1 -f in/..", "WXmodem receives into a file, not in/.."},
        {"-s -l COM1 A.ZIP", "unexpected word A.ZIP (the file comes after -f)"},
    };
    for (const auto& row : rows) {
        const ParseResult result = parseWxmodemArguments(split(row.line));
        EXPECT_FALSE(result.plan) << row.line;
        EXPECT_EQ(result.error, row.error) << row.line;
    }
}

}  // namespace
}  // namespace drivers
