// What the protocols' tests share: bytes written as numbers, seeded file contents, a row of
// line faults, the check that a batch went through the simulated line whole at both ends, and
// the check that hopeless lines end in failure.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocols/simulated_line.h"

namespace drivers::protocols::testing {

inline std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) bytes += static_cast<char>(value);
    return bytes;
}

/// `size` bytes that look random and differ by seed.
inline std::string fileOf(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
}

/// A transfer's two ends once it is over.
struct Transferred {
    MemorySource source;
    MemorySink sink;
    Outcome outcome;
};

/// Every file arrived byte-identical and whole, with the date the source gave it (these
/// protocols carry one), and both ends say so.
inline void expectArrivedWhole(
    const Transferred& run, const std::vector<MemorySource::File>& files, const std::string& label) {
    ASSERT_TRUE(run.outcome.bothFinished) << label;
    EXPECT_TRUE(run.outcome.first.succeeded) << label << ": " << run.outcome.first.failure;
    EXPECT_TRUE(run.outcome.second.succeeded) << label << ": " << run.outcome.second.failure;
    ASSERT_EQ(run.sink.files.size(), files.size()) << label;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(run.sink.files[i].name, files[i].name) << label;
        EXPECT_EQ(run.sink.files[i].size, files[i].bytes.size()) << label;
        EXPECT_TRUE(run.sink.files[i].bytes == files[i].bytes) << label << ": " << files[i].name;
        EXPECT_EQ(run.sink.files[i].modified, MemorySource::Modified) << label << ": " << files[i].name;
        EXPECT_TRUE(run.sink.files[i].ended && run.sink.files[i].whole) << label << ": " << run.sink.files[i].reason;
        EXPECT_TRUE(run.source.results.at(i).whole) << label << ": " << run.source.results.at(i).reason;
    }
}

inline LineSettings lineAt(unsigned bitsPerSecond, std::uint32_t seed = 1) {
    LineSettings line;
    line.bitsPerSecond = bitsPerSecond;
    line.seed = seed;
    return line;
}

/// One row of a table of faulty lines.
struct FaultyLine {
    const char* label;
    unsigned bitsPerSecond;
    Faults toReceiver;
    Faults toSender;

    LineSettings settings(std::uint32_t seed) const {
        LineSettings line = lineAt(bitsPerSecond, seed);
        line.toReceiver = toReceiver;
        line.toSender = toSender;
        return line;
    }
};

/// The faults every windowed protocol's transfer must get through: clean lines fast and slow,
/// noise, drops and duplicates each way, and noise on a slower line of `slowBitsPerSecond`.
inline std::vector<FaultyLine> commonFaultyLines(unsigned slowBitsPerSecond) {
    return {
        {"clean 115200", 115200, {}, {}},
        {"clean 2400", 2400, {}, {}},
        {"noise", 115200, {0, 1e-4, 0}, {0, 1e-4, 0}},
        {"drops", 115200, {2e-4, 0, 0}, {1e-3, 0, 0}},
        {"duplicates", 115200, {0, 0, 2e-4}, {0, 0, 1e-3}},
        {"noise on the slower line", slowBitsPerSecond, {0, 1e-4, 0}, {0, 1e-4, 0}},
    };
}

using EnginePair = std::pair<std::unique_ptr<Engine>, std::unique_ptr<Engine>>;

/// A silent receiver, a line cut mid-file or in its answers, a line of noise: both ends give up
/// well within the virtual time and call nothing whole; a receiver with no sender gives up too.
inline void expectHopelessLinesFail(const std::function<EnginePair(MemorySource&, MemorySink&)>& make) {
    using namespace std::chrono_literals;
    const std::vector<MemorySource::File> files{{"DATA.BIN", fileOf(20000, 6)}};
    const FaultyLine rows[] = {
        {"silent receiver", 115200, {}, {}},
        {"cut off mid-file", 115200, {0, 0, 0, 8000}, {}},
        {"answers cut off", 115200, {}, {0, 0, 0, 2}},
        {"all noise", 115200, {0, 0.05, 0}, {0, 0.05, 0}},
    };
    for (const FaultyLine& row : rows) {
        LineSettings line = row.settings(1);
        line.limit = 600s;
        MemorySource source(files);
        MemorySink sink;
        const auto [sender, receiver] = make(source, sink);
        Silent silent;
        const bool noReceiver = std::string(row.label) == "silent receiver";
        const auto outcome = run(*sender, noReceiver ? static_cast<Engine&>(silent) : *receiver, line);
        EXPECT_TRUE(outcome.first.finished) << row.label;
        EXPECT_FALSE(outcome.first.succeeded) << row.label;
        EXPECT_LT(outcome.elapsed, 300s) << row.label;
        ASSERT_EQ(source.results.size(), 1u) << row.label;
        EXPECT_FALSE(source.results[0].whole) << row.label;
        if (noReceiver) continue;
        EXPECT_TRUE(outcome.second.finished && !outcome.second.succeeded) << row.label;
        for (const auto& file : sink.files) EXPECT_FALSE(file.whole) << row.label;
    }
    // A receiver with no sender polls, then gives up.
    MemorySource source(files);
    MemorySink sink;
    const auto receiver = make(source, sink).second;
    Silent silent;
    const auto outcome = run(silent, *receiver, lineAt(2400));
    EXPECT_TRUE(outcome.second.finished && !outcome.second.succeeded);
    EXPECT_LT(outcome.elapsed, 300s);
}

}  // namespace drivers::protocols::testing
