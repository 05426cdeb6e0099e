// JMODEM's receiver (jmodem.h).
#include <algorithm>
#include <optional>

#include "protocols/jmodem.h"
#include "protocols/jmodem_frames.h"

namespace drivers::protocols {

using namespace jmodem;

namespace {

class JmodemReceiver : public Engine {
public:
    JmodemReceiver(FileSink& sink, JmodemOptions options);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { Syncing, Receiving, Done };
    Step evaluate(TimePoint now);
    Step accept(const std::string& bytes, const jmodem::Block& block, TimePoint now);
    Step takeData(unsigned char type, const std::string& data, TimePoint now);
    Step takeHeader(const std::string& carried, TimePoint now);
    Step refuse(TimePoint now, const std::string& why);
    Step answer(char reply, TimePoint now);
    Step fail(const std::string& reason, bool cancel);
    std::chrono::milliseconds quiet() const;
    std::chrono::milliseconds blockLimit() const;
    Step ended();

    FileSink& sink_;
    JmodemOptions options_;
    State state_ = State::Syncing;
    std::string buffer_;
    std::string last_;  // the last block taken, to answer its repeats
    unsigned char number_ = 0;
    unsigned failures_ = 0;
    bool open_ = false;  // a file begun and not ended
    std::optional<std::uint64_t> announced_;
    std::uint64_t stored_ = 0;
    std::size_t largestData_ = 0;  // data bytes of the longest block yet, expanded
    bool anyFailed_ = false;
    TimePoint syncUntil_{};  // the last NAK of the handshake
    TimePoint askedAt_{};    // the last answer: the block it asks for is awaited from then
    TimePoint movedAt_{};    // the last block taken (or the start)
    JmodemPace pace_;
    TimePoint deadline_{};
};

Step waitUntil(TimePoint deadline) { return Step{{}, deadline, false, false, {}}; }

// A receiver keeps no more than one block and the byte that may stand before it.
constexpr std::size_t BufferLimit = MaxBlockLength + 1;

bool isHandshake(char byte) { return byte == Ack || byte == Nak; }

}  // namespace

std::size_t jmodemLongestNext(std::size_t largestData) {
    return std::min(std::max(largestData, StartSize) + Growth, MaxSize) + Overhead;
}

JmodemReceiver::JmodemReceiver(FileSink& sink, JmodemOptions options)
    : sink_(sink), options_(std::move(options)), pace_(options_.bitsPerSecond) {}

std::chrono::milliseconds JmodemReceiver::quiet() const { return Quiet + pace_.time(jmodemLongestNext(largestData_)); }

std::chrono::milliseconds JmodemReceiver::blockLimit() const {
    return std::max<std::chrono::milliseconds>(BlockLimit, 2 * quiet());
}

Step JmodemReceiver::start(TimePoint now) {
    syncUntil_ = now + SyncLimit;
    movedAt_ = now;
    askedAt_ = now;
    deadline_ = now + NakEvery;
    return Step{std::string(1, Nak), deadline_, false, false, {}};
}

Step JmodemReceiver::received(std::string_view bytes, TimePoint now) {
    if (state_ == State::Done) return finishedStep(false, "finished");
    std::string reply;
    if (state_ == State::Syncing && !bytes.empty()) {
        // The sender's ACK, or its own NAK (it waits for an ACK too); anything else is taken
        // as a block whose handshake was lost. The first block is awaited from here.
        if (bytes.substr(0, 2) == std::string(2, Can)) return fail("the sender cancelled the transfer", false);
        if (bytes[0] == Nak) reply = Ack;
        if (isHandshake(bytes[0])) bytes.remove_prefix(1);
        state_ = State::Receiving;
        failures_ = 0;
        askedAt_ = now;
        movedAt_ = now;
        deadline_ = now + quiet();
    }
    buffer_.append(bytes.substr(0, BufferLimit - std::min(buffer_.size(), BufferLimit)));
    Step step = evaluate(now);
    step.toLine = reply + step.toLine;
    return step;
}

Step JmodemReceiver::evaluate(TimePoint now) {
    if (state_ == State::Syncing) return waitUntil(deadline_);
    if (buffer_.starts_with(std::string(3, Can))) return fail("the sender cancelled the transfer", false);
    // A stray ACK or NAK of the handshake may stand before the first block.
    const bool stray = !buffer_.empty() && isHandshake(buffer_[0]);
    Parse status = Parse::Invalid;
    for (std::size_t skip = 0; skip <= (stray ? 1 : 0); ++skip) {
        Parsed parsed = parseBlock(std::string_view(buffer_).substr(skip));
        if (parsed.status == Parse::Complete) {
            const std::string block = buffer_.substr(skip, parsed.block.length);
            buffer_.clear();  // the sender waits for the answer: what follows is noise
            return accept(block, parsed.block, now);
        }
        if (parsed.status == Parse::Incomplete) status = Parse::Incomplete;
    }
    // An incomplete block moves nothing: the wait stays counted from the answer that asked.
    if (status == Parse::Incomplete) return waitUntil(deadline_);
    return refuse(now, "damaged");
}

Step JmodemReceiver::accept(const std::string& bytes, const Block& block, TimePoint now) {
    // A repeat of the block taken last: its ACK was lost.
    if (bytes == last_) {
        if (++failures_ > MaxTries) return fail("block repeated", true);
        return answer(Ack, now);
    }
    if (block.number != static_cast<unsigned char>(number_ + 1)) return refuse(now, "out of order");
    const bool header = block.type == FileHeader;
    if (header != (options_.batch && !open_)) {
        return header ? refuse(now, "a file header out of place") : fail("a data block before a file header", true);
    }
    std::optional<std::string> data = block.carried;
    if (!header && (block.type & Compressed) != 0) data = expand(block.carried);
    if (!data) return refuse(now, "that does not expand");
    // The block asked for went through: it tells the line's pace, and the file moved.
    if (failures_ == 0 && bytes.size() >= PaceFrom) pace_.measured(bytes.size(), now - askedAt_);
    movedAt_ = now;
    number_ = block.number;
    failures_ = 0;
    last_ = bytes;
    if (header) return takeHeader(*data, now);
    return takeData(block.type, *data, now);
}

Step JmodemReceiver::takeHeader(const std::string& carried, TimePoint now) {
    // The empty header ends the batch: its ACK is the last word, and the receive is over.
    if (carried.empty()) return ended();
    const std::optional<FileHeaderFields> fields = readFileHeader(carried);
    if (!fields) return fail("a file header that cannot be read", true);
    if (!sink_.begin(fields->name, fields->size)) return fail("the file " + fields->name + " was refused", true);
    open_ = true;
    announced_ = fields->size;
    stored_ = 0;
    return answer(Ack, now);
}

Step JmodemReceiver::takeData(unsigned char type, const std::string& data, TimePoint now) {
    if (!open_) {
        if (!sink_.begin(options_.receiveName, std::nullopt)) return fail("cannot store " + options_.receiveName, true);
        open_ = true;
        announced_.reset();
        stored_ = 0;
    }
    if (announced_ && data.size() > *announced_ - stored_)
        return fail("more data than the file header announced", true);
    if (!data.empty() && !sink_.write(data.data(), data.size())) return fail("cannot write the file", true);
    stored_ += data.size();
    largestData_ = std::max(largestData_, data.size());
    if ((type & EndOfFile) == 0) return answer(Ack, now);
    const bool whole = !announced_ || stored_ == *announced_;
    open_ = false;
    anyFailed_ = anyFailed_ || !whole;
    sink_.end(whole, whole ? "" : "shorter than its file header announced");
    if (options_.batch) return answer(Ack, now);
    return ended();
}

Step JmodemReceiver::ended() {
    // No linger: the sender that JMODEM has always been ends as soon as it has this ACK, and
    // the file is whole already. Were the ACK lost, the sender's repeat would find no one.
    state_ = State::Done;
    return finishedStep(!anyFailed_, "not every file arrived whole", std::string(1, Ack));
}

Step JmodemReceiver::tick(TimePoint now) {
    if (state_ == State::Done) return finishedStep(false, "finished");
    if (now < deadline_) return waitUntil(deadline_);
    if (state_ == State::Syncing) {
        if (now >= syncUntil_) return fail("no sender answered", true);
        askedAt_ = now;
        deadline_ = std::min<TimePoint>(now + NakEvery, syncUntil_);
        return Step{std::string(1, Nak), deadline_, false, false, {}};
    }
    return refuse(now, "not received in time");
}

Step JmodemReceiver::abort(TimePoint, const std::string& reason) {
    if (state_ == State::Done) return finishedStep(false, reason);
    return fail(reason, true);
}

Step JmodemReceiver::refuse(TimePoint now, const std::string& why) {
    buffer_.clear();
    // Ten refusals, or the block's time with its tries together, with no block taken.
    if (++failures_ >= MaxTries || now - movedAt_ >= blockLimit()) {
        return fail("block " + std::to_string(static_cast<unsigned char>(number_ + 1)) + " " + why + " " +
                        std::to_string(failures_) + " times",
            true);
    }
    return answer(Nak, now);
}

Step JmodemReceiver::answer(char reply, TimePoint now) {
    askedAt_ = now;
    deadline_ = std::min<TimePoint>(now + quiet(), movedAt_ + blockLimit());
    return Step{std::string(1, reply), deadline_, false, false, {}};
}

Step JmodemReceiver::fail(const std::string& reason, bool cancel) {
    if (open_) sink_.end(false, reason);
    open_ = false;
    state_ = State::Done;
    return finishedStep(false, reason, cancel ? cancelSequence(CancelCount) : std::string());
}

std::unique_ptr<Engine> makeJmodemReceiver(FileSink& sink, JmodemOptions options) {
    return std::make_unique<JmodemReceiver>(sink, std::move(options));
}

}  // namespace drivers::protocols
