// Far ends that hold a transfer or try to fool it, for every engine's table of hostile lines:
// a drip (one byte a second), a flood (the line kept full), scripted bytes and then silence.
// Each is an Engine of its own on the simulated line, in virtual time; the check below runs an
// engine against each and wants it to end by itself, within a bound, never with success and
// never spinning.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "protocols/simulated_line.h"
#include "protocols/transfer_checks.h"

namespace drivers::protocols::testing {

/// Sends the bytes of `pattern` one at a time, one every `interval`, for ever.
class Drip : public Engine {
public:
    explicit Drip(std::string pattern, std::chrono::milliseconds interval = std::chrono::seconds(1))
        : pattern_(std::move(pattern)), interval_(interval) {}
    Step start(TimePoint now) override { return tick(now); }
    Step received(std::string_view, TimePoint) override { return waiting(); }
    Step tick(TimePoint now) override {
        Step step;
        step.toLine = std::string(1, pattern_[next_++ % pattern_.size()]);
        wakeAt_ = now + interval_;
        step.wakeAt = wakeAt_;
        return step;
    }
    Step abort(TimePoint, const std::string&) override { return {}; }

private:
    Step waiting() const {
        Step step;
        step.wakeAt = wakeAt_;
        return step;
    }
    std::string pattern_;
    std::chrono::milliseconds interval_;
    std::size_t next_ = 0;
    TimePoint wakeAt_{};
};

/// Keeps its direction of the line full: seeded random bytes, or the bytes of `pattern` over
/// and over, in chunks that take the line's time at `bitsPerSecond`.
class Flood : public Engine {
public:
    explicit Flood(unsigned bitsPerSecond, std::uint32_t seed = 7, std::string pattern = {})
        : chunkTime_(std::chrono::nanoseconds(10'000'000'000LL * Chunk / bitsPerSecond)),
          random_(seed),
          pattern_(std::move(pattern)) {}
    Step start(TimePoint now) override { return tick(now); }
    Step received(std::string_view, TimePoint) override { return waiting(); }
    Step tick(TimePoint now) override {
        Step step;
        for (std::size_t i = 0; i < Chunk; ++i)
            step.toLine += pattern_.empty() ? static_cast<char>(random_() & 0xFF) : pattern_[next_++ % pattern_.size()];
        wakeAt_ = now + chunkTime_;
        step.wakeAt = wakeAt_;
        return step;
    }
    Step abort(TimePoint, const std::string&) override { return {}; }

private:
    static constexpr std::size_t Chunk = 64;
    Step waiting() const {
        Step step;
        step.wakeAt = wakeAt_;
        return step;
    }
    std::chrono::nanoseconds chunkTime_;
    std::mt19937 random_;
    std::string pattern_;
    std::size_t next_ = 0;
    TimePoint wakeAt_{};
};

/// Sends `bytes` once, when it starts or, with `onFirstByte`, when it first hears anything;
/// then says nothing more.
class Scripted : public Engine {
public:
    explicit Scripted(std::string bytes, bool onFirstByte = false)
        : bytes_(std::move(bytes)), onFirstByte_(onFirstByte) {}
    Step start(TimePoint) override { return onFirstByte_ ? Step{} : once(); }
    Step received(std::string_view, TimePoint) override { return once(); }
    Step tick(TimePoint) override { return {}; }
    Step abort(TimePoint, const std::string&) override { return {}; }

private:
    Step once() {
        Step step;
        if (!sent_) step.toLine = bytes_;
        sent_ = true;
        return step;
    }
    std::string bytes_;
    bool onFirstByte_;
    bool sent_ = false;
};

/// The first bytes of a pattern in hex, for a failure's label.
inline std::string hexOf(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        text += part;
    }
    return text;
}

/// One hostile far end of a table.
struct HostileFarEnd {
    std::string label;
    std::function<std::unique_ptr<Engine>()> make;
};

/// Silence, a drip and a flood of random bytes, and a drip and a flood of each of `patterns`
/// (the protocol's own bytes that each restart a naive wait: a block's first byte, a NAK...).
inline std::vector<HostileFarEnd> hostileFarEnds(
    unsigned bitsPerSecond, const std::vector<std::string>& patterns = {}) {
    std::vector<HostileFarEnd> ends{
        {"silence", [] { return std::make_unique<Silent>(); }},
        {"random drip", [] { return std::make_unique<Drip>(fileOf(251, 9)); }},
        {"random flood", [bitsPerSecond] { return std::make_unique<Flood>(bitsPerSecond); }},
    };
    for (const std::string& pattern : patterns) {
        ends.push_back({"drip of " + hexOf(pattern), [pattern] { return std::make_unique<Drip>(pattern); }});
        ends.push_back({"flood of " + hexOf(pattern),
            [bitsPerSecond, pattern] { return std::make_unique<Flood>(bitsPerSecond, 7, pattern); }});
    }
    return ends;
}

/// Against every far end of `ends`, the engine that `make` builds (on a fresh source and sink
/// each time) ends by itself within `bound` of virtual time, without success, without calling
/// any file whole and without spinning.
inline void expectHostileFarEndsEndIt(const std::function<std::unique_ptr<Engine>(MemorySource&, MemorySink&)>& make,
    const std::vector<HostileFarEnd>& ends, std::chrono::seconds bound, const std::vector<MemorySource::File>& files,
    unsigned bitsPerSecond = 115200) {
    for (const HostileFarEnd& end : ends) {
        LineSettings line;
        line.bitsPerSecond = bitsPerSecond;
        line.limit = bound * 4;
        line.untilFirstFinishes = true;
        MemorySource source(files);
        MemorySink sink;
        const std::unique_ptr<Engine> engine = make(source, sink);
        const std::unique_ptr<Engine> farEnd = end.make();
        const Outcome outcome = run(*engine, *farEnd, line);
        EXPECT_FALSE(outcome.firstSpun) << end.label;
        EXPECT_TRUE(outcome.first.finished) << end.label << ": still running after " << line.limit.count() << " s";
        EXPECT_FALSE(outcome.first.succeeded) << end.label;
        EXPECT_LE(outcome.firstFinishedAfter, bound) << end.label;
        for (const auto& result : source.results) EXPECT_FALSE(result.whole) << end.label << ": " << result.name;
        for (const auto& file : sink.files) EXPECT_FALSE(file.whole) << end.label << ": " << file.name;
    }
}

/// The receiver that `make` builds on a fresh sink, against a far end that sends each of
/// `scripts` once (once the receiver has said something, when `answering`), ends by itself with
/// "no file came"; `check` then looks at the outcome and the sink for what the protocol adds.
inline void expectNoFileCame(const std::function<std::unique_ptr<Engine>(MemorySink&)>& make,
    const std::vector<std::string>& scripts, bool answering, LineSettings line,
    const std::function<void(const Outcome&, const MemorySink&)>& check) {
    line.untilFirstFinishes = true;
    for (const std::string& script : scripts) {
        SCOPED_TRACE("a far end of " + std::to_string(script.size()) + " bytes");
        MemorySink sink;
        const std::unique_ptr<Engine> receiver = make(sink);
        Scripted far(script, answering);
        const Outcome outcome = run(*receiver, far, line);
        ASSERT_TRUE(outcome.first.finished);
        EXPECT_FALSE(outcome.first.succeeded);
        EXPECT_EQ(outcome.first.failure, "no file came");
        check(outcome, sink);
    }
}

}  // namespace drivers::protocols::testing
