// The YMODEM sender (ymodem.h): waits for the receiver to choose the mode, then sends each
// file's block 0, its data and EOT, and the empty block 0 at the end of the batch.
#include <algorithm>
#include <optional>

#include "protocols/ymodem.h"

namespace drivers::protocols {

using namespace ymodem;

namespace {

class YmodemSender : public Engine {
public:
    YmodemSender(FileSource& source, unsigned bitsPerSecond);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step lineReady(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State {
        AwaitFirst,
        AwaitHeaderAsk,
        AwaitHeaderAck,
        AwaitDataAsk,
        AwaitBlockAck,
        Streaming,
        AwaitEotAck,
        AwaitEndAck,
        Done
    };
    enum class Mode { Checksum, Crc, Streaming };

    bool take(char byte, TimePoint now);        // true: something was sent in answer
    bool takeAnswer(char byte, TimePoint now);  // to a block, an EOT or the end of the batch
    void timeout(TimePoint now);
    void nextFile(TimePoint now);
    void startData(TimePoint now);
    void sendBlock(TimePoint now);
    void stream(TimePoint now);
    void sendEot(TimePoint now, std::size_t ahead = 0);
    void resend(TimePoint now, const std::string& why);
    void send(const std::string& bytes, TimePoint now, State awaiting, std::size_t ahead = 0);
    std::optional<std::string> nextBlock();
    bool isAsk(char byte) const;
    void fileEnded(bool whole, const std::string& reason);
    void cancel(const std::string& reason);
    void finish(bool succeeded, const std::string& failure);
    Step step();

    FileSource& source_;
    unsigned timerBitsPerSecond_;
    State state_ = State::AwaitFirst;
    Mode mode_ = Mode::Crc;
    ymodem::Check check_ = ymodem::Check::Crc16;
    std::optional<OutgoingFile> file_;
    std::uint64_t offset_ = 0;   // of the block in hand
    std::size_t blockData_ = 0;  // its data bytes (without padding)
    std::uint8_t number_ = 1;    // its number
    std::string lastSent_;       // what a NAK or a timeout sends again
    unsigned retries_ = 0;
    bool canSeen_ = false;
    bool noise_ = false;  // since the last thing sent, a byte that is no answer came
    bool allWhole_ = true;
    std::optional<TimePoint> deadline_;
    std::string out_;
    Step result_;
};

}  // namespace

std::chrono::nanoseconds ymodem::lineTime(std::size_t bytes, unsigned bitsPerSecond) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * 10'000'000'000LL / bitsPerSecond);
}

YmodemSender::YmodemSender(FileSource& source, unsigned bitsPerSecond)
    : source_(source), timerBitsPerSecond_(bitsPerSecond ? bitsPerSecond : 2400) {}

Step YmodemSender::start(TimePoint now) {
    deadline_ = now + FirstAnswer;
    return step();
}

Step YmodemSender::received(std::string_view bytes, TimePoint now) {
    for (std::size_t at = 0; at < bytes.size() && state_ != State::Done; ++at) {
        const bool can = bytes[at] == Can;
        if (can && canSeen_) {
            fileEnded(false, "cancelled by the receiver");
            finish(false, "the receiver cancelled the transfer");
        } else if (!can && take(bytes[at], now)) {
            // The rest came before the receiver could have seen what was just sent: a
            // duplicated ACK would acknowledge a block not yet received. A cancel still counts.
            canSeen_ = false;
            if (bytes.find(std::string(2, Can), at + 1) != std::string_view::npos) {
                fileEnded(false, "cancelled by the receiver");
                finish(false, "the receiver cancelled the transfer");
            }
            break;
        }
        canSeen_ = can;
    }
    // Bytes can come after a deadline has passed, before its tick.
    if (state_ != State::Done && deadline_ && *deadline_ <= now) timeout(now);
    return step();
}

Step YmodemSender::tick(TimePoint now) {
    if (state_ != State::Done && deadline_ && now >= *deadline_) timeout(now);
    return step();
}

Step YmodemSender::lineReady(TimePoint now) {
    if (state_ == State::Streaming) stream(now);
    return step();
}

Step YmodemSender::abort(TimePoint, const std::string& reason) {
    if (state_ != State::Done) cancel(reason);
    return step();
}

bool YmodemSender::isAsk(char byte) const {
    return byte == (mode_ == Mode::Streaming ? AskStreaming : mode_ == Mode::Crc ? AskCrc : Nak);
}

bool YmodemSender::take(char byte, TimePoint now) {
    switch (state_) {
    case State::AwaitFirst:
        if (byte != AskStreaming && byte != AskCrc && byte != Nak) return false;
        mode_ = byte == AskStreaming ? Mode::Streaming : byte == AskCrc ? Mode::Crc : Mode::Checksum;
        check_ = mode_ == Mode::Checksum ? Check::Checksum : Check::Crc16;
        nextFile(now);
        return true;
    case State::AwaitHeaderAsk:
        // The ask for the next file, right after the ACK of the EOT, is what shows that ACK
        // was the receiver's answer and not a byte of noise: only then is the file sent.
        if (!isAsk(byte)) {
            state_ = State::AwaitEotAck;
            resend(now, "the receiver's answer to EOT was not followed by its ask");
            return true;
        }
        fileEnded(true, "");
        nextFile(now);
        return true;
    case State::AwaitDataAsk:
        if (!isAsk(byte)) return false;
        startData(now);
        return true;
    case State::Streaming:  // only a cancel matters while streaming
    case State::Done: return false;
    default: return takeAnswer(byte, now);
    }
}

bool YmodemSender::takeAnswer(char byte, TimePoint now) {
    // A 'C' here is a stale ask, never a NAK: taking it for one would put the ACKs that
    // follow out of step with the blocks.
    if (byte == Nak) {
        resend(now, "the receiver refused a block");
        return true;
    }
    // Any other byte where an answer is awaited is noise, and an ACK amid noise proves
    // nothing: after it, only a NAK or the wait's end (and so the thing sent again) counts.
    if (byte == AskCrc || byte == AskStreaming) return false;
    if (byte != Ack) {
        noise_ = true;
        return false;
    }
    if (noise_) return false;
    if (state_ == State::AwaitHeaderAck || state_ == State::AwaitEotAck) {
        // The EOT's retries go on until the ask that must follow its ACK has come.
        if (state_ == State::AwaitHeaderAck) retries_ = 0;
        state_ = state_ == State::AwaitHeaderAck ? State::AwaitDataAsk : State::AwaitHeaderAsk;
        deadline_ = now + AnswerTime;
        return false;
    }
    retries_ = 0;
    if (state_ == State::AwaitEndAck) {
        finish(allWhole_, "not every file went whole");
        return false;
    }
    offset_ += blockData_;
    ++number_;
    if (offset_ >= file_->size) sendEot(now);
    else sendBlock(now);
    return true;
}

void YmodemSender::timeout(TimePoint now) {
    switch (state_) {
    case State::AwaitFirst: cancel("no receiver asked for the files"); return;
    case State::Streaming: return;  // the line, not a clock, asks for the next block
    case State::AwaitHeaderAsk:
        // The ACK of the EOT came, the ask did not: the EOT goes again, and its answer with it.
        state_ = State::AwaitEotAck;
        resend(now, "the receiver did not ask for the next file");
        return;
    case State::AwaitDataAsk:
        // The receiver asks again on its own; resending here would cross its asks.
        if (++retries_ > Retries) cancel("the receiver stopped asking");
        else deadline_ = now + AnswerTime;
        return;
    default: resend(now, "the receiver did not answer");
    }
}

void YmodemSender::nextFile(TimePoint now) {
    file_ = source_.next();
    retries_ = 0;
    if (!file_) {
        // Its ACK, in every mode, is what ends the batch well.
        return send(endOfBatchBlock(check_), now, State::AwaitEndAck);
    }
    const std::optional<std::string> header = headerBlock(*file_, check_);
    if (!header) return cancel("the name does not fit in block 0");
    send(*header, now, mode_ == Mode::Streaming ? State::AwaitDataAsk : State::AwaitHeaderAck);
}

void YmodemSender::startData(TimePoint now) {
    offset_ = 0;
    number_ = 1;
    retries_ = 0;
    if (file_->size == 0) return sendEot(now);
    if (mode_ != Mode::Streaming) return sendBlock(now);
    state_ = State::Streaming;
    stream(now);
}

std::optional<std::string> YmodemSender::nextBlock() {
    const std::uint64_t remaining = file_->size - offset_;
    const std::size_t size = dataBlockSize(remaining, check_);
    blockData_ = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, size));
    std::string data(blockData_, '\0');
    if (readFully(source_, offset_, data.data(), blockData_) < blockData_) {
        cancel(source_.failed() ? "the file could not be read" : "the file ended before its size");
        return std::nullopt;
    }
    return buildBlock(number_, data, size, check_, Sub);
}

void YmodemSender::sendBlock(TimePoint now) {
    if (const std::optional<std::string> block = nextBlock()) send(*block, now, State::AwaitBlockAck);
}

void YmodemSender::stream(TimePoint now) {
    // One block each time the line can take more: the line sets the pace. No timer runs
    // meanwhile; the far end's silence is the loop's line timeout's.
    deadline_.reset();
    if (offset_ >= file_->size) return sendEot(now, LineAhead);
    const std::optional<std::string> block = nextBlock();
    if (!block) return;
    out_ += *block;
    offset_ += blockData_;
    ++number_;
}

void YmodemSender::sendEot(TimePoint now, std::size_t ahead) {
    send(std::string(1, Eot), now, State::AwaitEotAck, ahead);
}

void YmodemSender::resend(TimePoint now, const std::string& why) {
    if (++retries_ > Retries) return cancel(why + ", " + std::to_string(Retries) + " times");
    const std::string again = lastSent_;
    send(again, now, state_);
}

void YmodemSender::send(const std::string& bytes, TimePoint now, State awaiting, std::size_t ahead) {
    out_ += bytes;
    noise_ = false;
    lastSent_ = bytes;
    state_ = awaiting;
    // The answer can only come once the line has carried what is ahead of it (after a stream,
    // at most what the loop lets wait for the line) and this.
    deadline_ = now + lineTime(ahead + bytes.size(), timerBitsPerSecond_) + AnswerTime;
}

void YmodemSender::fileEnded(bool whole, const std::string& reason) {
    if (!file_) return;
    source_.end(whole, reason);
    if (!whole) allWhole_ = false;
    file_.reset();
}

void YmodemSender::cancel(const std::string& reason) {
    out_ += cancelSequence(CancelLength);
    fileEnded(false, reason);
    finish(false, reason);
}

void YmodemSender::finish(bool succeeded, const std::string& failure) {
    state_ = State::Done;
    deadline_.reset();
    result_.finish(succeeded, failure);
}

Step YmodemSender::step() {
    Step step = result_;
    step.toLine = std::move(out_);
    out_.clear();
    step.wakeAt = deadline_;
    step.streaming = state_ == State::Streaming;
    step.moreToSend = state_ == State::Streaming;
    return step;
}

std::unique_ptr<Engine> makeYmodemSender(FileSource& source, unsigned bitsPerSecond) {
    return std::make_unique<YmodemSender>(source, bitsPerSecond);
}

}  // namespace drivers::protocols
