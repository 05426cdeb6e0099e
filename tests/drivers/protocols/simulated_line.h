// A simulated line between two protocol engines, in virtual time: no sleeping, no clock. Bytes
// take the line's time at its speed plus a delay each way, and the line can drop, corrupt and
// duplicate them on a schedule the test chooses (a seeded generator, so a failure repeats).
// Files come from and go to memory.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "protocols/engine.h"

namespace drivers::protocols::testing {

/// Whether `engine` is of the kind `model` is (the same engine behind the seam): `engine`
/// may be null.
inline bool sameKind(const Engine* engine, const Engine& model) { return engine && typeid(*engine) == typeid(model); }

/// Files in memory, sent in order.
class MemorySource : public FileSource {
public:
    struct File {
        std::string name;
        std::string bytes;
    };
    /// The date every file of the source has.
    static constexpr std::int64_t Modified = 1700000000;
    explicit MemorySource(std::vector<File> files) : files_(std::move(files)) {}
    std::optional<OutgoingFile> next() override {
        if (next_ >= files_.size()) return std::nullopt;
        current_ = next_++;
        return OutgoingFile{files_[current_].name, files_[current_].bytes.size(), Modified};
    }
    std::size_t read(std::uint64_t offset, char* into, std::size_t count) override {
        const std::string& bytes = files_[current_].bytes;
        if (offset >= bytes.size()) return 0;
        return bytes.copy(into, count, offset);
    }
    bool failed() const override { return false; }
    void end(bool whole, const std::string& reason) override {
        results.push_back({files_[current_].name, whole, reason});
    }
    struct Result {
        std::string name;
        bool whole;
        std::string reason;
    };
    std::vector<Result> results;

private:
    std::vector<File> files_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
};

/// What a receiving engine stored, file by file.
class MemorySink : public FileSink {
public:
    struct File {
        std::string name;
        std::optional<std::uint64_t> size;
        std::string bytes;
        bool ended = false;
        bool whole = false;
        std::string reason;
        std::optional<std::int64_t> modified;  // the date the sender gave, if any
    };
    bool begin(const std::string& name, std::optional<std::uint64_t> size) override {
        files.push_back(File{name, size, {}, false, false, {}, std::nullopt});
        return true;
    }
    void dated(std::int64_t modifiedSeconds) override { files.back().modified = modifiedSeconds; }
    bool write(const char* bytes, std::size_t count) override {
        files.back().bytes.append(bytes, count);
        return true;
    }
    void end(bool whole, const std::string& reason) override {
        files.back().ended = true;
        files.back().whole = whole;
        files.back().reason = reason;
    }
    std::vector<File> files;
};

/// The faults of one direction of the line.
struct Faults {
    double dropRate = 0;                  // each byte lost with this chance
    double corruptRate = 0;               // each byte changed with this chance
    double duplicateRate = 0;             // each byte sent twice with this chance
    std::uint64_t cutAfter = UINT64_MAX;  // bytes after which the direction goes dead
};

struct LineSettings {
    unsigned bitsPerSecond = 115200;      // ten bits a byte
    std::chrono::milliseconds delay{20};  // each way
    Faults toReceiver;                    // from the first engine to the second
    Faults toSender;
    std::uint32_t seed = 1;
    std::chrono::seconds limit{3600};  // virtual time after which run() gives up
    bool untilFirstFinishes = false;   // stop once the first engine has finished (a far end that never does)
};

struct Outcome {
    Step first;  // the last step of each engine
    Step second;
    std::chrono::duration<double> elapsed{};  // virtual seconds until both finished
    bool bothFinished = false;
    std::chrono::duration<double> firstFinishedAfter{};  // virtual seconds until the first finished
    /// The first engine asked to be woken at the instant it was woken, over and over: it would
    /// spin on a real line (run() stops it).
    bool firstSpun = false;
};

/// Runs `first` and `second` against each other until both have finished or the limit passes.
inline Outcome run(Engine& first, Engine& second, const LineSettings& settings) {
    struct Arrival {
        TimePoint at;
        std::string bytes;
    };
    struct Side {
        Engine* engine;
        Step last;
        std::optional<TimePoint> wakeAt;
        std::deque<Arrival> incoming;  // bytes on their way to this side
        TimePoint lineFreeAt{};        // when this side's sending direction is free again
        std::uint64_t sent = 0;
        const Faults* faults;
    };
    std::mt19937 random(settings.seed);
    std::uniform_real_distribution<double> chance(0, 1);
    const TimePoint start{};
    Side sides[2] = {
        {&first, {}, {}, {}, start, 0, &settings.toReceiver}, {&second, {}, {}, {}, start, 0, &settings.toSender}};
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / settings.bitsPerSecond);
    // A side with more to send is asked for it once less than LineAhead bytes of its own wait
    // for the line, as the transfer loop asks when the line's queue has drained to that mark.
    const auto lineReadyAt = [&](const Side& side, TimePoint now) {
        return std::max(now, side.lineFreeAt - byteTime * static_cast<long>(LineAhead));
    };

    // Puts `bytes` from side `from` on the line towards the other side, faults applied.
    const auto send = [&](int from, const std::string& bytes, TimePoint now) {
        Side& sender = sides[from];
        Side& receiver = sides[1 - from];
        std::string arriving;
        for (const char byte : bytes) {
            if (sender.sent++ >= sender.faults->cutAfter) continue;
            if (chance(random) < sender.faults->dropRate) continue;
            char shown = byte;
            if (chance(random) < sender.faults->corruptRate) shown = static_cast<char>(byte ^ (1 << (random() % 8)));
            arriving += shown;
            if (chance(random) < sender.faults->duplicateRate) arriving += shown;
        }
        if (bytes.empty()) return;
        const TimePoint begins = std::max(now, sender.lineFreeAt);
        sender.lineFreeAt = begins + byteTime * static_cast<long>(bytes.size());
        if (!arriving.empty()) receiver.incoming.push_back({sender.lineFreeAt + settings.delay, arriving});
    };
    const auto take = [&](int index, Step step, TimePoint now) {
        Side& side = sides[index];
        if (side.last.finished) return;
        side.last = step;
        side.wakeAt = step.finished ? std::nullopt : step.wakeAt;
        send(index, step.toLine, now);
    };

    take(0, first.start(start), start);
    take(1, second.start(start), start);
    TimePoint now = start;
    std::optional<TimePoint> firstFinishedAt;
    if (sides[0].last.finished) firstFinishedAt = start;
    unsigned wakesAtOneInstant = 0;
    TimePoint lastWake{};
    bool spun = false;
    while (!(sides[0].last.finished && sides[1].last.finished)) {
        if (settings.untilFirstFinishes && sides[0].last.finished) break;
        // The next thing to happen: an arrival or a wake-up.
        std::optional<TimePoint> next;
        for (const Side& side : sides) {
            if (side.last.finished) continue;
            if (!side.incoming.empty() && (!next || side.incoming.front().at < *next)) next = side.incoming.front().at;
            if (side.wakeAt && (!next || *side.wakeAt < *next)) next = side.wakeAt;
            if (side.last.moreToSend && (!next || lineReadyAt(side, now) < *next)) next = lineReadyAt(side, now);
        }
        if (!next || *next - start > settings.limit) break;
        now = std::max(now, *next);
        for (int index = 0; index < 2; ++index) {
            Side& side = sides[index];
            if (side.last.finished) continue;
            if (!side.incoming.empty() && side.incoming.front().at <= now) {
                const std::string bytes = std::move(side.incoming.front().bytes);
                side.incoming.pop_front();
                take(index, side.engine->received(bytes, now), now);
            } else if (side.wakeAt && *side.wakeAt <= now) {
                side.wakeAt.reset();
                if (index == 0) {
                    wakesAtOneInstant = lastWake == now ? wakesAtOneInstant + 1 : 0;
                    lastWake = now;
                }
                take(index, side.engine->tick(now), now);
            } else if (side.last.moreToSend && lineReadyAt(side, now) <= now) {
                if (index == 0) {
                    wakesAtOneInstant = lastWake == now ? wakesAtOneInstant + 1 : 0;
                    lastWake = now;
                }
                take(index, side.engine->lineReady(now), now);
            }
            if (index == 0 && !firstFinishedAt && side.last.finished) firstFinishedAt = now;
        }
        if (wakesAtOneInstant > 1000) {
            spun = true;
            break;
        }
    }
    Outcome outcome{sides[0].last, sides[1].last, now - start, sides[0].last.finished && sides[1].last.finished};
    if (firstFinishedAt) outcome.firstFinishedAfter = *firstFinishedAt - start;
    outcome.firstSpun = spun;
    return outcome;
}

/// A far end that never says anything.
class Silent : public Engine {
public:
    Step start(TimePoint) override { return {}; }
    Step received(std::string_view, TimePoint) override { return {}; }
    Step tick(TimePoint) override { return {}; }
    Step abort(TimePoint, const std::string&) override { return {}; }
};

}  // namespace drivers::protocols::testing
