// SEAlink: the worked examples of FTS-0007 and SEALINK.DOC, the sender against the receiver
// through the simulated line, the sender against a plain XMODEM-CRC receiver, and CLINK's
// grammar.
#include <gtest/gtest.h>

#include <cstdio>

#include "commands/clink_grammar.h"
#include "protocols/engine_commands.h"
#include "protocols/hostile_far_ends.h"
#include "protocols/sealink.h"
#include "protocols/sealink_far_ends.h"
#include "protocols/sealink_frames.h"
#include "protocols/transfer_checks.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using namespace sealink;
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
using testing::PlainXmodemCrcReceiver;
using testing::SeaReceiver;
using testing::SeaSender;
using testing::Transferred;

TEST(SealinkFrames, ChecksOfKnownStrings) {
    const struct {
        std::string bytes;
        std::uint16_t crc;
        std::uint8_t sum;
    } rows[] = {
        {"", 0x0000, 0x00},
        {"123456789", 0x31C3, 0xDD},
        // FTS-0007's RESYNC example for block 27 carries the CRC of "27" as 43H 25H, low first.
        {"27", 0x2543, 0x69},
        {std::string(128, Sub), crc16(std::string(128, Sub)), 0x00},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(crc16(row.bytes), row.crc) << row.bytes;
        EXPECT_EQ(checksum(row.bytes), row.sum) << row.bytes;
    }
}

TEST(SealinkFrames, BlockAndAnswerLayouts) {
    const std::string crcBlock = buildBlock(1, "AB", Check::Crc);
    ASSERT_EQ(crcBlock.size(), 133u);
    EXPECT_EQ(crcBlock.substr(0, 5), bytesOf({0x01, 0x01, 0xFE, 'A', 'B'}));
    EXPECT_EQ(crcBlock.substr(5, 126), std::string(126, Sub));
    const std::uint16_t crc = crc16(crcBlock.substr(3, 128));
    EXPECT_EQ(crcBlock.substr(131), bytesOf({crc >> 8, crc & 0xFF}));
    EXPECT_TRUE(blockIsSound(crcBlock, Check::Crc));

    const std::string sumBlock = buildBlock(0xFF, std::string(128, 'x'), Check::Checksum);
    ASSERT_EQ(sumBlock.size(), 132u);
    EXPECT_EQ(sumBlock.substr(0, 3), bytesOf({0x01, 0xFF, 0x00}));
    EXPECT_EQ(static_cast<std::uint8_t>(sumBlock[131]), (128 * 'x') & 0xFF);
    EXPECT_TRUE(blockIsSound(sumBlock, Check::Checksum));

    std::string broken = crcBlock;
    broken[40] ^= 1;
    EXPECT_FALSE(blockIsSound(broken, Check::Crc));
    broken = crcBlock;
    broken[2] = 0;  // the complement
    EXPECT_FALSE(blockIsSound(broken, Check::Crc));

    EXPECT_EQ(answer(Ack, 5), bytesOf({0x06, 0x05, 0xFA}));
    EXPECT_EQ(answer(Nak, 0), bytesOf({0x15, 0x00, 0xFF}));
    EXPECT_EQ(answer(CrcPoll, 0x80), bytesOf({'C', 0x80, 0x7F}));
}

// Block 0 as FTS-0007's "SEAlink File Descriptor Block" lays it out, offsets from the SOH.
TEST(SealinkFrames, BlockZeroLayout) {
    const Header header{0x12345678, 0x0A0B0C0D, "README.TXT", "XFERHUB", true, false, true};
    const std::string block = buildBlock(0, headerData(header), Check::Crc);
    ASSERT_EQ(block.size(), 133u);
    EXPECT_EQ(block.substr(0, 11), bytesOf({0x01, 0x00, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x0D, 0x0C, 0x0B, 0x0A}));
    EXPECT_EQ(block.substr(11, 17), std::string("README.TXT") + std::string(7, '\0'));
    EXPECT_EQ(block.substr(28, 15), std::string("XFERHUB") + std::string(8, '\0'));
    EXPECT_EQ(block.substr(43, 3), bytesOf({1, 0, 1}));  // Overdrive, RESYNC, MACFLOW
    EXPECT_EQ(block.substr(46, 85), std::string(85, '\0'));

    const Header back = parseHeaderData(block.substr(3, 128));
    EXPECT_EQ(back.size, header.size);
    EXPECT_EQ(back.created, header.created);
    EXPECT_EQ(back.name, header.name);
    EXPECT_EQ(back.program, header.program);
    EXPECT_TRUE(back.overdrive && back.macflow && !back.resync);

    // A name that fills its field keeps its closing NUL.
    const Header full = parseHeaderData(headerData({0, 0, std::string(20, 'N'), std::string(20, 'P'), false}));
    EXPECT_EQ(full.name, std::string(16, 'N'));
    EXPECT_EQ(full.program, std::string(14, 'P'));
}

TEST(SealinkFrames, NamesAndDatesAsBlockZeroCarriesThem) {
    const std::pair<const char*, const char*> names[] = {
        {"A.ZIP", "A.ZIP"},
        {"exactly16chars.x", "exactly16chars.x"},
        {"a-rather-long-name.tar", "a-rather-lon.tar"},
        {"a-rather-long-name.tar.gz", "a-rather-long.gz"},
        {"no-extension-at-all-here", "no-extension-at-"},
        {"long-name.extension", "long-name.extens"},
    };
    for (const auto& [given, carried] : names) EXPECT_EQ(travellingName(given), carried) << given;
    EXPECT_EQ(headerDate(Epoch1979), 0u);
    EXPECT_EQ(headerDate(Epoch1979 + 86400), 86400u);
    EXPECT_EQ(headerDate(0), 0u);
    EXPECT_EQ(headerDate(Epoch1979 + 5'000'000'000LL), UINT32_MAX);
}

SealinkSenderOptions at(unsigned bitsPerSecond, std::optional<bool> overdrive = std::nullopt) {
    SealinkSenderOptions options;
    options.bitsPerSecond = bitsPerSecond;
    options.overdrive = overdrive;
    return options;
}

Transferred transfer(
    std::vector<MemorySource::File> files, const LineSettings& line, SealinkSenderOptions options = {}) {
    Transferred run{MemorySource(files), {}, {}};
    const auto sender = makeSealinkSender(run.source, options);
    const auto receiver = makeSealinkReceiver(run.sink);
    run.outcome = testing::run(*sender, *receiver, line);
    return run;
}

TEST(SealinkTransfer, FilesArriveWholeThroughLineFaults) {
    const std::vector<MemorySource::File> files{{"DATA.BIN", fileOf(40000, 1)}};
    for (const FaultyLine& row : commonFaultyLines(9600)) {
        for (const bool overdrive : {false, true}) {
            for (std::uint32_t seed = 1; seed <= 3; ++seed) {
                const LineSettings line = row.settings(seed);
                const Transferred run = transfer(files, line, at(row.bitsPerSecond, overdrive));
                expectArrivedWhole(run, files,
                    std::string(row.label) + (overdrive ? " overdrive" : " window") + " seed " + std::to_string(seed));
            }
        }
    }
}

TEST(SealinkTransfer, SizesAtTheBlockEdgesAndABatch) {
    const std::vector<std::vector<MemorySource::File>> batches{
        {{"EMPTY", ""}},
        {{"ONE.BLK", fileOf(128, 2)}},
        {{"OVER.BLK", fileOf(129, 3)}},
        {{"A.ZIP", fileOf(3000, 4)}, {"EMPTY", ""}, {"B.ZIP", fileOf(128 * 300 + 1, 5)}},
    };
    for (const auto& files : batches) {
        for (const unsigned speed : {2400u, 115200u}) {
            expectArrivedWhole(transfer(files, lineAt(speed), at(speed)), files, files.front().name);
        }
    }
}

TEST(SealinkTransfer, HopelessLinesEndInFailureNotAHang) {
    expectHopelessLinesFail([](MemorySource& source, MemorySink& sink) {
        return testing::EnginePair(makeSealinkSender(source, at(115200)), makeSealinkReceiver(sink));
    });
}

struct PlainRun {
    MemorySource source;
    PlainXmodemCrcReceiver receiver;
    testing::Outcome outcome;
};

std::unique_ptr<PlainRun> toPlainReceiver(
    std::vector<MemorySource::File> files, LineSettings line, SealinkSenderOptions options = {}) {
    auto run = std::make_unique<PlainRun>(PlainRun{MemorySource(files), {}, {}});
    const auto sender = makeSealinkSender(run->source, options);
    run->outcome = testing::run(*sender, run->receiver, line);
    return run;
}

TEST(SealinkFallBack, APlainXmodemCrcReceiverGetsOneBlockAtATime) {
    const std::string bytes = fileOf(20000, 7);
    for (const unsigned speed : {2400u, 115200u}) {
        LineSettings line = lineAt(speed);
        line.toReceiver.corruptRate = 5e-5;
        const auto run = toPlainReceiver({{"PLAIN.BIN", bytes}}, line, at(speed));
        ASSERT_TRUE(run->outcome.bothFinished) << speed;
        EXPECT_TRUE(run->outcome.first.succeeded) << speed << ": " << run->outcome.first.failure;
        EXPECT_TRUE(run->outcome.second.succeeded) << speed;
        // Block 0 was taken for a repeat of the block before the first and not stored.
        ASSERT_EQ(run->receiver.data.size(), (bytes.size() + 127) / 128 * 128) << speed;
        EXPECT_TRUE(run->receiver.data.compare(0, bytes.size(), bytes) == 0) << speed;
        EXPECT_EQ(run->receiver.data.substr(bytes.size()), std::string(run->receiver.data.size() - bytes.size(), Sub));
        // One block at a time: each of the 157 blocks waits for its answer, 40 ms there and back.
        EXPECT_GT(run->outcome.elapsed, 157 * 40ms) << speed;
    }
    // A plain XMODEM receiver takes one file: the second fails rather than going nowhere.
    const auto run = toPlainReceiver({{"ONE", "first"}, {"TWO", "second"}}, lineAt(115200));
    EXPECT_TRUE(run->outcome.first.finished && !run->outcome.first.succeeded);
    ASSERT_EQ(run->source.results.size(), 2u);
    EXPECT_TRUE(run->source.results[0].whole);
    EXPECT_FALSE(run->source.results[1].whole);
}

// The share of the line's capacity that 1 MB gets at 115200 bit/s with 20 ms each way.
TEST(SealinkFallBack, CapacityUnderDelay) {
    const std::vector<MemorySource::File> files{{"MEGA.BIN", fileOf(1 << 20, 8)}};
    const LineSettings line = lineAt(115200);
    const double ideal = (1 << 20) * 10.0 / 115200;
    const auto window = transfer(files, line, at(115200, false));
    const auto overdrive = transfer(files, line, at(115200, true));
    const auto plain = toPlainReceiver(files, line, at(115200));
    expectArrivedWhole(window, files, "window");
    expectArrivedWhole(overdrive, files, "overdrive");
    ASSERT_TRUE(plain->outcome.first.succeeded) << plain->outcome.first.failure;
    const double shares[] = {ideal / window.outcome.elapsed.count(), ideal / overdrive.outcome.elapsed.count(),
        ideal / plain->outcome.elapsed.count()};
    std::printf("1 MB at 115200 bit/s, 20 ms each way: window of 6 %.1f%%, Overdrive %.1f%%, plain XMODEM %.1f%%\n",
        100 * shares[0], 100 * shares[1], 100 * shares[2]);
    EXPECT_GT(shares[0], 2 * shares[2]);
}

// SEA's receiver answers every block, Overdrive asked for or not: an Overdrive sender takes its
// ACKs as answers (after ten it stops assuming Overdrive), not as strays.
TEST(SealinkAsSeaEndsIt, OurSenderRepeatsTheEndUntilSeasReceiverAcksIt) {
    const std::vector<MemorySource::File> files{{"A.ZIP", fileOf(40000, 4)}, {"B.ZIP", fileOf(1000, 5)}};
    for (const unsigned speed : {2400u, 115200u}) {
        for (const bool overdrive : {false, true}) {
            const std::string label = std::to_string(speed) + (overdrive ? " overdrive" : " window");
            MemorySource source(files);
            SeaReceiver receiver;
            const auto sender = makeSealinkSender(source, at(speed, overdrive));
            const auto outcome = testing::run(*sender, receiver, lineAt(speed));
            ASSERT_TRUE(outcome.bothFinished) << label;
            EXPECT_TRUE(outcome.first.succeeded) << label << ": " << outcome.first.failure;
            EXPECT_TRUE(outcome.second.succeeded) << label << ": " << outcome.second.failure;
            ASSERT_EQ(receiver.files.size(), files.size()) << label;
            for (std::size_t i = 0; i < files.size(); ++i)
                EXPECT_TRUE(receiver.files[i].bytes == files[i].bytes) << label << " " << i;
            EXPECT_LT(outcome.elapsed, speed == 2400 ? 300s : 30s) << label;
        }
    }
}

TEST(SealinkAsSeaEndsIt, OurReceiverEndsWithEverySendersEnd) {
    const std::vector<MemorySource::File> files{{"A.ZIP", fileOf(3000, 4)}, {"B.ZIP", fileOf(1000, 5)}};
    const struct {
        const char* label;
        SeaSender::End end;
        bool farEndWhole;
        int eots;  // the far end sent at the end of the batch
    } rows[] = {
        {"repeats EOT until ACKed", SeaSender::End::Repeats, true, 2},
        {"one EOT, then waits", SeaSender::End::Once, true, 1},
        {"no end marker", SeaSender::End::NoMarker, true, 0},
    };
    for (const auto& row : rows) {
        MemorySink sink;
        SeaSender sender(files, row.end);
        const auto receiver = makeSealinkReceiver(sink);
        const auto outcome = testing::run(sender, *receiver, lineAt(115200));
        ASSERT_TRUE(outcome.bothFinished) << row.label;
        EXPECT_EQ(outcome.first.succeeded, row.farEndWhole) << row.label << ": " << outcome.first.failure;
        EXPECT_TRUE(outcome.second.succeeded) << row.label << ": " << outcome.second.failure;
        EXPECT_EQ(sender.eotsAtTheEnd, row.eots) << row.label;
        ASSERT_EQ(sink.files.size(), files.size()) << row.label;
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_TRUE(sink.files[i].whole && sink.files[i].bytes == files[i].bytes) << row.label << " " << i;
        }
        EXPECT_LT(outcome.elapsed, 30s) << row.label;
    }
}

TEST(SealinkAsSeaEndsIt, AnAbortedOverdriveSenderIsToldAsItWas) {
    const std::vector<MemorySource::File> files{{"A.ZIP", fileOf(3000, 4)}, {"B.ZIP", fileOf(2000, 5)}};
    MemorySink sink;
    SeaSender sender(files, SeaSender::End::AbortsSecond);
    const auto receiver = makeSealinkReceiver(sink);
    const auto outcome = testing::run(sender, *receiver, lineAt(115200));
    ASSERT_TRUE(outcome.bothFinished);
    EXPECT_FALSE(outcome.second.succeeded);
    EXPECT_EQ(
        outcome.second.failure, "B.ZIP did not arrive whole: the sender cancelled (1 file before it arrived whole)");
    ASSERT_EQ(sink.files.size(), 2u);
    EXPECT_TRUE(sink.files[0].whole && sink.files[0].bytes == files[0].bytes);
    EXPECT_FALSE(sink.files[1].whole);
}

// An EOT alone, where block 0 would come: nothing came, whatever follows.
TEST(SealinkAsSeaEndsIt, AnEndWithNoFileIsNoSuccess) {
    testing::expectNoFileCame([](MemorySink& sink) { return makeSealinkReceiver(sink); },
        {bytesOf({Eot}), bytesOf({Eot, Eot})}, true, lineAt(115200),
        [](const testing::Outcome& outcome, const MemorySink& sink) {
            EXPECT_LT(outcome.firstFinishedAfter, 10s);
            EXPECT_TRUE(sink.files.empty());
        });
}

// Far ends that hold a transfer or try to fool it: each end gives up within twice the line
// timeout, calls nothing whole and never spins.
TEST(SealinkHostile, TheSenderEndsAgainstEveryHostileReceiver) {
    const std::vector<MemorySource::File> files{{"DATA.BIN", fileOf(20000, 6)}};
    const std::vector<std::string> patterns{"C", bytesOf({Nak}), bytesOf({Eot}), bytesOf({Ack, Nak}),
        bytesOf({Ack, 0, 0xFF}), bytesOf({'C', 1, 0xFE, Ack, 0, 0xFF})};
    for (const unsigned speed : {115200u, 20000u}) {
        for (const std::string& pattern : patterns) {
            SCOPED_TRACE(hexOf(pattern) + " at " + std::to_string(speed));
            testing::expectHostileFarEndsEndIt(
                [speed](MemorySource& source, MemorySink&) { return makeSealinkSender(source, at(speed)); },
                testing::hostileFarEnds(speed, {pattern}), 120s, files, speed);
        }
    }
}

TEST(SealinkHostile, TheReceiverEndsAgainstEveryHostileSender) {
    const std::string zero = buildBlock(0, headerData({20000, 0, "DATA.BIN", "X", false}), Check::Crc);
    const std::vector<std::string> patterns{bytesOf({Soh}), bytesOf({Eot}), zero, zero + buildBlock(1, "x", Check::Crc),
        buildBlock(1, "x", Check::Crc), bytesOf({Eot, Soh})};
    for (const unsigned speed : {115200u, 20000u}) {
        for (const std::string& pattern : patterns) {
            SCOPED_TRACE(hexOf(pattern) + " at " + std::to_string(speed));
            testing::expectHostileFarEndsEndIt(
                [](MemorySource&, MemorySink& sink) { return makeSealinkReceiver(sink); },
                testing::hostileFarEnds(speed, {pattern}), 120s, {}, speed);
        }
    }
}

TEST(ClinkArguments, AcceptedAndRefusedCommandLines) {
    const std::vector<testing::EngineCommand> rows = {
        {{"/P1", "/B2400", "T", "A.ZIP", "B.ZIP"}, nullptr, true, 1, 2400, 2},
        {{"/P1", "/B2400", "R"}, nullptr, false, 1, 2400, 0},
        {{"/P2", "/B", "T", "/home/x/A.ZIP"}, nullptr, true, 2, 0, 1},
        {{"/B38400", "/P3", "R"}, nullptr, false, 3, 38400, 0},
        {{"/P", "/B", "T", "A.ZIP"}, "no port given", true, 0, 0, 0},
        {{"/P1", "/B2400"}, "no command given (T to send, R to receive)", true, 0, 0, 0},
        {{"/P1", "/B2400", "S", "A.ZIP"}, "unknown command S", true, 0, 0, 0},
        {{"/P1", "/X", "T", "A.ZIP"}, "unknown switch /X", true, 0, 0, 0},
        {{"/P1", "/P2", "R"}, "switch /P given twice", true, 0, 0, 0},
        {{"/P1", "/B2400", "T"}, "no file to send", true, 0, 0, 0},
        {{"/P1", "/B2400", "T", "-rf"}, "unknown switch -rf", true, 0, 0, 0},
        {{"/P1", "/B2400", "R", "A.ZIP"}, "R takes no file names: they come from the sender", true, 0, 0, 0},
        {{"/P1", "/B1234", "R"}, "speed 1234 is not supported", true, 0, 0, 0},
        {{"/Pone", "/B2400", "R"}, "port one is not a number from 1 up", true, 0, 0, 0},
    };
    testing::expectEngineCommands(rows, parseClinkArguments, 128u);
}

}  // namespace
}  // namespace drivers::protocols
