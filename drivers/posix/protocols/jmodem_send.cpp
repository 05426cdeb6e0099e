// JMODEM's sender (jmodem.h).
#include <algorithm>
#include <optional>

#include "protocols/jmodem.h"
#include "protocols/jmodem_frames.h"

namespace drivers::protocols {

using namespace jmodem;

std::chrono::milliseconds JmodemPace::time(std::size_t bytes) const {
    double perSecond = (given_ == 0 ? 2400 : given_) / 10.0;
    if (bytesPerSecond_ > 0) perSecond = given_ == 0 ? bytesPerSecond_ : std::min(perSecond, bytesPerSecond_);
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(bytes) * 1000 * 5 / 4 / perSecond));
}

void JmodemPace::measured(std::size_t bytes, std::chrono::nanoseconds took) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (seconds > 0) bytesPerSecond_ = static_cast<double>(bytes) / seconds;
}

namespace {

class JmodemSender : public Engine {
public:
    JmodemSender(FileSource& source, JmodemOptions options);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { Syncing, Settling, Waiting, Done };
    Step sendCurrent(TimePoint now);
    std::chrono::milliseconds tryTime() const;
    Step advance(TimePoint now);
    Step nextFile(TimePoint now);
    Step retry(TimePoint now, const std::string& why);
    Step fail(const std::string& reason, bool cancel);
    bool prepareDataBlock();

    FileSource& source_;
    JmodemOptions options_;
    State state_ = State::Syncing;
    std::optional<OutgoingFile> file_;
    std::uint64_t offset_ = 0;   // of the current block's data in the file
    std::size_t blockData_ = 0;  // data bytes the current block carries
    std::size_t size_ = 0;       // data bytes the next block takes
    std::string block_;          // the block on the line
    bool final_ = false;         // the block whose ACK ends the transfer
    bool endsFile_ = false;      // the block whose ACK ends the file
    unsigned char number_ = 0;
    unsigned tries_ = 0;
    bool anyFailed_ = false;
    std::size_t largestData_ = 0;  // data bytes of the longest block sent yet
    std::size_t heard_ = 0;        // bytes heard since the block went out
    TimePoint sentAt_{};           // the current try of the block
    TimePoint blockSince_{};       // its first try
    JmodemPace pace_;
    TimePoint deadline_{};
};

Step waitUntil(TimePoint deadline) { return Step{{}, deadline, false, false, {}}; }

bool cancelled(std::string_view bytes) { return bytes.find(std::string(2, Can)) != std::string_view::npos; }

bool onlyNaks(std::string_view bytes) {
    return !bytes.empty() && bytes.find_first_not_of(Nak) == std::string_view::npos;
}

}  // namespace

JmodemSender::JmodemSender(FileSource& source, JmodemOptions options)
    : source_(source), options_(std::move(options)), size_(StartSize), pace_(options_.bitsPerSecond) {}

Step JmodemSender::start(TimePoint now) {
    deadline_ = now + SyncLimit;
    return waitUntil(deadline_);
}

Step JmodemSender::received(std::string_view bytes, TimePoint now) {
    if (state_ == State::Done) return finishedStep(false, "finished");
    if (cancelled(bytes)) return fail("the receiver cancelled the transfer", false);
    // The receiver's NAKs, which may have gathered before the line was read.
    if (state_ == State::Syncing && onlyNaks(bytes)) {
        state_ = State::Settling;
        deadline_ = now + Settle;
        return Step{std::string(1, Ack), deadline_, false, false, {}};
    }
    if (state_ == State::Waiting) {
        // The receiver answers a block with one byte and says nothing else until the next: an
        // ACK or NAK is its answer only when it is the first and only byte heard since the
        // block went out. Amid other bytes it proves nothing; the block goes again in time.
        const bool answer = heard_ == 0 && bytes.size() == 1 && (bytes[0] == Ack || bytes[0] == Nak);
        heard_ += bytes.size();
        if (answer) return bytes[0] == Ack ? advance(now) : retry(now, "refused");
    }
    return waitUntil(deadline_);
}

Step JmodemSender::tick(TimePoint now) {
    if (state_ == State::Done) return finishedStep(false, "finished");
    if (now < deadline_) return waitUntil(deadline_);
    switch (state_) {
    case State::Syncing: return fail("no receiver asked for a block", false);
    case State::Settling: return nextFile(now);
    default: return retry(now, "not answered");
    }
}

Step JmodemSender::abort(TimePoint, const std::string& reason) {
    if (state_ == State::Done) return finishedStep(false, reason);
    return fail(reason, true);
}

std::chrono::milliseconds JmodemSender::tryTime() const {
    // The block's own time, then the receiver's silence before its NAK (the longest block it
    // may expect, at the pace it may have seen), then the spare.
    return pace_.time(block_.size()) + Quiet + pace_.time(jmodemLongestNext(largestData_)) + SenderSpare;
}

Step JmodemSender::sendCurrent(TimePoint now) {
    state_ = State::Waiting;
    heard_ = 0;
    sentAt_ = now;
    if (tries_ == 0) blockSince_ = now;
    const auto limit = std::max<std::chrono::milliseconds>(BlockLimit, 3 * tryTime());
    deadline_ = std::min<TimePoint>(now + tryTime(), blockSince_ + limit);
    return Step{block_, deadline_, false, false, {}};
}

Step JmodemSender::retry(TimePoint now, const std::string& why) {
    const auto limit = std::max<std::chrono::milliseconds>(BlockLimit, 3 * tryTime());
    if (++tries_ >= MaxTries || now - blockSince_ >= limit) {
        return fail("block " + std::to_string(number_) + " " + why + " " + std::to_string(tries_) + " times", true);
    }
    return sendCurrent(now);
}

Step JmodemSender::advance(TimePoint now) {
    // The answer to the block's first try tells the line's pace.
    if (tries_ == 0 && block_.size() >= PaceFrom) pace_.measured(block_.size(), now - sentAt_);
    largestData_ = std::max(largestData_, blockData_);
    // Blocks grow while they go through at once and halve after one that needed retries.
    size_ = tries_ == 0 ? std::min(size_ + Growth, MaxSize) : std::max(size_ / 2, MinSize);
    tries_ = 0;
    if (endsFile_) {
        source_.end(true, {});
        file_.reset();
        endsFile_ = false;
    }
    if (final_) {
        state_ = State::Done;
        return finishedStep(!anyFailed_, "not every file was sent whole");
    }
    if (!file_) return nextFile(now);
    offset_ += blockData_;
    if (!prepareDataBlock()) return fail("cannot read " + file_->name, true);
    return sendCurrent(now);
}

Step JmodemSender::nextFile(TimePoint now) {
    file_ = source_.next();
    offset_ = 0;
    blockData_ = 0;
    if (!options_.batch) {
        if (!file_) return fail("no file to send", true);
        if (!prepareDataBlock()) return fail("cannot read " + file_->name, true);
        return sendCurrent(now);
    }
    // A batch: the file's header block, or an empty one to end the batch.
    final_ = !file_;
    const std::string header = file_ ? fileHeaderData(file_->name, file_->size) : std::string();
    block_ = buildBlock(++number_, FileHeader, header);
    return sendCurrent(now);
}

bool JmodemSender::prepareDataBlock() {
    const std::uint64_t left = file_->size - std::min(offset_, file_->size);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size_, left));
    std::string data(count, '\0');
    if (readFully(source_, offset_, data.data(), count) != count || source_.failed()) return false;
    blockData_ = count;
    endsFile_ = offset_ + count == file_->size;
    final_ = endsFile_ && !options_.batch;
    block_ = buildDataBlock(++number_, data, endsFile_);
    return true;
}

Step JmodemSender::fail(const std::string& reason, bool cancel) {
    if (file_) source_.end(false, reason);
    file_.reset();
    state_ = State::Done;
    return finishedStep(false, reason, cancel ? cancelSequence(CancelCount) : std::string());
}

std::unique_ptr<Engine> makeJmodemSender(FileSource& source, JmodemOptions options) {
    return std::make_unique<JmodemSender>(source, std::move(options));
}

}  // namespace drivers::protocols
