// The line, not the speed an engine is told, sets a sender's pace: told 300 bit/s, the
// streaming and windowed senders still fill a fast line, in virtual time, because each block
// goes when the line says it can take more (lineReady).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "protocols/megalink.h"
#include "protocols/sealink.h"
#include "protocols/ymodem.h"
#include "transfer_checks.h"

namespace drivers::protocols {
namespace {

using testing::LineSettings;
using testing::MemorySink;
using testing::MemorySource;

constexpr unsigned Told = 300;  // bit/s, as BAUD=300 tells the engines

TEST(EnginePace, ASenderToldALowSpeedKeepsAFastLineFull) {
    const std::vector<MemorySource::File> files{{"DATA.BIN", testing::fileOf(65536, 9)}};
    struct Row {
        const char* label;
        std::function<std::unique_ptr<Engine>(FileSource&)> sender;
        std::function<std::unique_ptr<Engine>(FileSink&)> receiver;
    } const rows[] = {
        {"YMODEM-G", [](FileSource& source) { return makeYmodemSender(source, Told); },
            [](FileSink& sink) { return makeYmodemReceiver(sink, YmodemMode::Streaming, Told); }},
        {"SEAlink",
            [](FileSource& source) {
                SealinkSenderOptions options;
                options.bitsPerSecond = Told;
                return makeSealinkSender(source, options);
            },
            [](FileSink& sink) { return makeSealinkReceiver(sink); }},
        {"MEGAlink",
            [](FileSource& source) {
                MegalinkSenderOptions options;
                options.bitsPerSecond = Told;
                return makeMegalinkSender(source, options);
            },
            [](FileSink& sink) { return makeMegalinkReceiver(sink); }},
    };
    for (const Row& row : rows) {
        testing::Transferred run{MemorySource(files), {}, {}};
        const auto sender = row.sender(run.source);
        const auto receiver = row.receiver(run.sink);
        LineSettings line;
        line.bitsPerSecond = 1'000'000;
        run.outcome = testing::run(*sender, *receiver, line);
        testing::expectArrivedWhole(run, files, row.label);
        // Paced to 300 bit/s the file alone would take 2185 virtual seconds; the line's own
        // time for it is under a second.
        EXPECT_LT(run.outcome.elapsed.count(), 20.0) << row.label;
    }
}

}  // namespace
}  // namespace drivers::protocols
