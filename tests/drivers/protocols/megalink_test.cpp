// MEGAlink: the pieces on the wire byte by byte, the sender against the receiver through the
// simulated line, and MLINK's grammar.
#include <gtest/gtest.h>

#include <cstdio>

#include "commands/mlink_grammar.h"
#include "protocols/engine_commands.h"
#include "protocols/hostile_far_ends.h"
#include "protocols/megalink.h"
#include "protocols/megalink_frames.h"
#include "protocols/sealink_far_ends.h"
#include "protocols/sealink_frames.h"
#include "protocols/transfer_checks.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using namespace megalink;
using testing::bytesOf;
using testing::commonFaultyLines;
using testing::expectArrivedWhole;
using testing::expectHopelessLinesFail;
using testing::FaultyLine;
using testing::fileOf;
using testing::hexOf;
using testing::lineAt;
using testing::LineSettings;
using testing::MemorySink;
using testing::MemorySource;
using testing::Transferred;

std::vector<Frame> framesOf(const std::string& bytes) {
    FrameReader reader;
    std::vector<Frame> frames;
    for (const char byte : bytes) {
        if (auto frame = reader.take(byte)) frames.push_back(*frame);
    }
    return frames;
}

TEST(MegalinkFrames, CrcAndEscapes) {
    EXPECT_EQ(crc16(""), 0x0000);
    EXPECT_EQ(crc16("123456789"), 0x31C3);
    EXPECT_EQ(crc16("A"), 0x58E5);
    const std::pair<std::string, std::string> escapes[] = {
        {"plain", "plain"},
        {bytesOf({0x10}), bytesOf({0x10, 0x50})},
        {bytesOf({0x11, 0x13}), bytesOf({0x10, 0x51, 0x10, 0x53})},
        {bytesOf({0x91, 0x93, 0x12, 0x00}), bytesOf({0x91, 0x93, 0x12, 0x00})},
    };
    for (const auto& [given, sent] : escapes) EXPECT_EQ(escape(given), sent);
    EXPECT_EQ(answer(Ack, 5), bytesOf({0x06, 0x05}));
    EXPECT_EQ(answer(Nak, 0x11), bytesOf({0x15, 0x10, 0x51}));
    EXPECT_EQ(answer(Ack, 0x10), bytesOf({0x06, 0x10, 0x50}));
}

TEST(MegalinkFrames, BlockLayouts) {
    const std::string data = buildDataBlock(1, "AB");
    ASSERT_EQ(data.size(), 1u + 2 + 512 + 2);  // nothing in it needs escaping
    EXPECT_EQ(data.substr(0, 5), bytesOf({0x02, 0x01, 0xFE, 'A', 'B'}));
    EXPECT_EQ(data.substr(5, 510), std::string(510, Sub));
    const std::uint16_t crc = crc16(std::string("AB") + std::string(510, Sub));
    EXPECT_EQ(data.substr(515), bytesOf({crc >> 8, crc & 0xFF}));

    // Block 0x11: its number and complement (0xEE) and every XON in the data go escaped.
    const std::string escaped = buildDataBlock(0x11, std::string(512, Xon));
    EXPECT_EQ(escaped.substr(0, 6), bytesOf({0x02, 0x10, 0x51, 0xEE, 0x10, 0x51}));
    const auto frames = framesOf(escaped);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, Frame::Kind::Data);
    EXPECT_EQ(frames[0].number, 0x11);
    EXPECT_EQ(frames[0].data, std::string(512, Xon));

    // Block 0 in the "link" layout SEAlink shares: size, date, name, program, offsets from SOH.
    const sealink::Header header{0x12345678, 0x0A0B0C0D, "README.TXT", "XFERHUB"};
    const std::string zero = buildHeaderBlock(sealink::headerData(header));
    ASSERT_EQ(zero.size(), 133u);
    EXPECT_EQ(zero.substr(0, 11), bytesOf({0x01, 0x00, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(zero.substr(11, 17), std::string("README.TXT") + std::string(7, '\0'));
    EXPECT_EQ(zero.substr(28, 15), std::string("XFERHUB") + std::string(8, '\0'));
}

TEST(MegalinkFrames, ReaderFindsFramesAmongNoise) {
    const std::string one = buildDataBlock(1, "one");
    const std::string two = buildDataBlock(2, "two");
    std::string broken = one;
    broken[100] ^= 4;
    struct Row {
        const char* label;
        std::string bytes;
        std::vector<Frame::Kind> kinds;
    } rows[] = {
        {"two blocks and an EOT", one + two + Eot, {Frame::Kind::Data, Frame::Kind::Data, Frame::Kind::End}},
        {"garbage before", "xyz" + bytesOf({0x02, 0x05}) + one, {Frame::Kind::Data}},
        {"a false start right before", bytesOf({0x01}) + one, {Frame::Kind::Data}},
        {"a damaged block", broken + two, {Frame::Kind::Bad, Frame::Kind::Data}},
        {"one CAN is noise, two cancel", bytesOf({0x18, 'a', 0x18, 0x18}), {Frame::Kind::Cancel}},
    };
    for (const Row& row : rows) {
        const auto frames = framesOf(row.bytes);
        ASSERT_EQ(frames.size(), row.kinds.size()) << row.label;
        for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].kind, row.kinds[i]) << row.label;
    }
}

Transferred transfer(std::vector<MemorySource::File> files, const LineSettings& line, unsigned bitsPerSecond) {
    Transferred run{MemorySource(files), {}, {}};
    MegalinkSenderOptions options;
    options.bitsPerSecond = bitsPerSecond;
    const auto sender = makeMegalinkSender(run.source, options);
    const auto receiver = makeMegalinkReceiver(run.sink);
    run.outcome = testing::run(*sender, *receiver, line);
    return run;
}

TEST(MegalinkTransfer, FilesArriveWholeThroughLineFaults) {
    const std::vector<MemorySource::File> files{{"DATA.BIN", fileOf(40000, 1)}};
    for (const FaultyLine& row : commonFaultyLines(2400)) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const LineSettings line = row.settings(seed);
            expectArrivedWhole(transfer(files, line, row.bitsPerSecond), files,
                std::string(row.label) + " seed " + std::to_string(seed));
        }
    }
}

TEST(MegalinkTransfer, SizesAtTheBlockEdgesAndABatch) {
    const std::vector<std::vector<MemorySource::File>> batches{
        {{"EMPTY", ""}},
        {{"ONE.BLK", fileOf(512, 2)}},
        {{"OVER.BLK", fileOf(513, 3)}},
        {{"A.ZIP", fileOf(3000, 4)}, {"EMPTY", ""}, {"B.ZIP", fileOf(512 * 300 + 1, 5)}},
    };
    for (const auto& files : batches) {
        for (const unsigned speed : {2400u, 115200u, 0u}) {
            expectArrivedWhole(transfer(files, lineAt(speed ? speed : 9600), speed), files,
                files.front().name + " " + std::to_string(speed));
        }
    }
    // An empty batch, ended as the protocol ends one: the sender is done, the receiver got
    // nothing and says so.
    const Transferred empty = transfer({}, lineAt(115200), 115200);
    ASSERT_TRUE(empty.outcome.bothFinished);
    EXPECT_TRUE(empty.outcome.first.succeeded) << empty.outcome.first.failure;
    EXPECT_FALSE(empty.outcome.second.succeeded);
    EXPECT_EQ(empty.outcome.second.failure, "no file came");
}

TEST(MegalinkTransfer, HopelessLinesEndInFailureNotAHang) {
    expectHopelessLinesFail([](MemorySource& source, MemorySink& sink) {
        return testing::EnginePair(
            makeMegalinkSender(source, MegalinkSenderOptions{115200}), makeMegalinkReceiver(sink));
    });
}

// The share of the line's capacity that 1 MB gets at 115200 bit/s with 20 ms each way.
TEST(MegalinkTransfer, CapacityUnderDelay) {
    const std::vector<MemorySource::File> files{{"MEGA.BIN", fileOf(1 << 20, 8)}};
    const auto run = transfer(files, lineAt(115200), 115200);
    expectArrivedWhole(run, files, "capacity");
    const double share = (1 << 20) * 10.0 / 115200 / run.outcome.elapsed.count();
    std::printf("1 MB at 115200 bit/s, 20 ms each way: window of 8 %.1f%%\n", 100 * share);
    EXPECT_GT(share, 0.5);
}

// Far ends that speak SEAlink or plain XMODEM: MEGAlink's description gives no fall-back to
// them, so each end refuses at the first answer or block that tells, in one line, well
// before the line timeout, and calls nothing whole.
TEST(MegalinkMeetsOthers, OurSenderRefusesSeaLinkAndXmodemReceivers) {
    const std::vector<MemorySource::File> files{{"A.ZIP", fileOf(3000, 4)}};
    const struct {
        const char* label;
        std::function<std::unique_ptr<Engine>()> make;
        const char* says;
    } rows[] = {
        {"SEA's receiver", [] { return std::make_unique<testing::SeaReceiver>(); }, "as SEAlink does"},
        {"plain XMODEM-CRC", [] { return std::make_unique<testing::PlainXmodemCrcReceiver>(); }, "plain XMODEM"},
    };
    for (const auto& row : rows) {
        for (const unsigned speed : {2400u, 115200u, 0u}) {
            MemorySource source(files);
            const auto sender = makeMegalinkSender(source, MegalinkSenderOptions{speed});
            const auto receiver = row.make();
            LineSettings line = lineAt(speed ? speed : 115200);
            line.untilFirstFinishes = true;
            const auto outcome = testing::run(*sender, *receiver, line);
            ASSERT_TRUE(outcome.first.finished) << row.label << " " << speed;
            EXPECT_FALSE(outcome.first.succeeded) << row.label;
            EXPECT_NE(outcome.first.failure.find(row.says), std::string::npos)
                << row.label << ": " << outcome.first.failure;
            EXPECT_EQ(outcome.first.failure.find('\n'), std::string::npos) << row.label;
            EXPECT_LT(outcome.firstFinishedAfter, 5s) << row.label << " " << speed;
            ASSERT_EQ(source.results.size(), 1u) << row.label;
            EXPECT_FALSE(source.results[0].whole) << row.label;
        }
    }
}

TEST(MegalinkMeetsOthers, OurReceiverRefusesSeaLinkAndXmodemSenders) {
    const std::vector<MemorySource::File> files{{"A.ZIP", fileOf(3000, 4)}};
    const struct {
        const char* label;
        std::function<std::unique_ptr<Engine>()> make;
    } rows[] = {
        {"SEA's sender",
            [files] { return std::make_unique<testing::SeaSender>(files, testing::SeaSender::End::Repeats); }},
        {"plain XMODEM-CRC",
            [] {
                return std::make_unique<testing::Scripted>(sealink::buildBlock(1, "data", sealink::Check::Crc), true);
            }},
    };
    for (const auto& row : rows) {
        MemorySink sink;
        const auto receiver = makeMegalinkReceiver(sink);
        const auto sender = row.make();
        LineSettings line = lineAt(115200);
        line.untilFirstFinishes = true;
        const auto outcome = testing::run(*receiver, *sender, line);
        ASSERT_TRUE(outcome.first.finished) << row.label;
        EXPECT_FALSE(outcome.first.succeeded) << row.label;
        EXPECT_NE(outcome.first.failure.find("not MEGAlink"), std::string::npos)
            << row.label << ": " << outcome.first.failure;
        EXPECT_LT(outcome.firstFinishedAfter, 10s) << row.label;
        for (const auto& file : sink.files) EXPECT_FALSE(file.whole) << row.label;
    }
}

// An EOT alone, where block 0 would come: nothing came, whatever follows.
TEST(MegalinkMeetsOthers, AnEndWithNoFileIsNoSuccess) {
    testing::expectNoFileCame([](MemorySink& sink) { return makeMegalinkReceiver(sink); },
        {bytesOf({Eot}), bytesOf({Eot, Eot})}, true, lineAt(115200),
        [](const testing::Outcome& outcome, const MemorySink& sink) {
            EXPECT_LT(outcome.firstFinishedAfter, 10s);
            EXPECT_TRUE(sink.files.empty());
        });
}

// Far ends that hold a transfer or try to fool it: each end gives up within twice the line
// timeout, calls nothing whole and never spins.
TEST(MegalinkHostile, TheSenderEndsAgainstEveryHostileReceiver) {
    const std::vector<MemorySource::File> files{{"DATA.BIN", fileOf(20000, 6)}};
    const std::vector<std::string> patterns{
        "C", bytesOf({Nak}), bytesOf({Eot}), bytesOf({Ack, Nak}), bytesOf({Ack, 0}), bytesOf({Nak, 1, Ack, 0})};
    // 0: the speed unknown to the sender (MLINK without SPEED), the line at 115200 bit/s.
    for (const unsigned speed : {115200u, 20000u, 0u}) {
        for (const std::string& pattern : patterns) {
            SCOPED_TRACE(hexOf(pattern) + " at " + std::to_string(speed));
            const unsigned line = speed ? speed : 115200;
            testing::expectHostileFarEndsEndIt(
                [speed](MemorySource& source, MemorySink&) {
                    return makeMegalinkSender(source, MegalinkSenderOptions{speed});
                },
                testing::hostileFarEnds(line, {pattern}), 120s, files, line);
        }
    }
}

TEST(MegalinkHostile, TheReceiverEndsAgainstEveryHostileSender) {
    const std::string zero = buildHeaderBlock(sealink::headerData({20000, 0, "DATA.BIN", "X"}));
    const std::vector<std::string> patterns{bytesOf({Soh}), bytesOf({Stx}), bytesOf({Eot}), zero,
        zero + buildDataBlock(1, "x"), buildDataBlock(1, "x"), bytesOf({Eot, Soh})};
    for (const unsigned speed : {115200u, 20000u}) {
        for (const std::string& pattern : patterns) {
            SCOPED_TRACE(hexOf(pattern) + " at " + std::to_string(speed));
            testing::expectHostileFarEndsEndIt(
                [](MemorySource&, MemorySink& sink) { return makeMegalinkReceiver(sink); },
                testing::hostileFarEnds(speed, {pattern}), 120s, {}, speed);
        }
    }
}

TEST(MlinkArguments, AcceptedAndRefusedCommandLines) {
    const std::vector<testing::EngineCommand> rows = {
        {{"PORT", "1", "SPEED", "2400", "SM", "A.ZIP", "B.ZIP"}, nullptr, true, 1, 2400, 2},
        {{"PORT", "1", "SPEED", "2400", "RM"}, nullptr, false, 1, 2400, 0},
        {{"PORT", "1", "SPEED", "2400", "RM", "A.ZIP", "B.ZIP"}, nullptr, false, 1, 2400, 0},
        {{"PORT", "2", "SPEED", "SM", "/home/x/A.ZIP"}, nullptr, true, 2, 0, 1},
        {{"PORT", "SPEED", "SM", "A.ZIP"}, "no port given", true, 0, 0, 0},
        {{"PORT", "SPEED", "RM"}, "no port given", true, 0, 0, 0},
        {{"PORT", "1", "SPEED", "2400"}, "no command given (SM to send, RM to receive)", true, 0, 0, 0},
        {{"PORT", "1", "SPEED", "2400", "SX", "A.ZIP"}, "unknown command SX", true, 0, 0, 0},
        {{"PORT", "1", "2400", "SM", "A.ZIP"}, "expected SPEED after the port", true, 0, 0, 0},
        {{"port", "1", "SPEED", "2400", "RM"}, "expected: PORT P SPEED B SM FILE... or RM", true, 0, 0, 0},
        {{}, "expected: PORT P SPEED B SM FILE... or RM", true, 0, 0, 0},
        {{"PORT", "1", "SPEED", "2400", "SM"}, "no file to send", true, 0, 0, 0},
        {{"PORT", "1", "SPEED", "2400", "SM", "-rf"}, "unknown switch -rf", true, 0, 0, 0},
        {{"PORT", "1", "SPEED", "1234", "RM"}, "speed 1234 is not supported", true, 0, 0, 0},
        {{"PORT", "one", "SPEED", "2400", "RM"}, "port one is not a number from 1 up", true, 0, 0, 0},
    };
    testing::expectEngineCommands(rows, parseMlinkArguments, 512u);
}

}  // namespace
}  // namespace drivers::protocols
