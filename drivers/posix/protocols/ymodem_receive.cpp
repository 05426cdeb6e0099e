// The YMODEM receiver (ymodem.h): asks with 'G', 'C' or NAK, takes each file's block 0 and
// data, and stores no more of a file than the size its block 0 announced.
#include <algorithm>
#include <optional>

#include "protocols/ymodem.h"

namespace drivers::protocols {

using namespace ymodem;

namespace {

class YmodemReceiver : public Engine {
public:
    using Mode = YmodemMode;
    YmodemReceiver(FileSink& sink, Mode mode, unsigned bitsPerSecond);
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { AwaitHeader, AwaitData, InFile, Done };

    void consume(TimePoint now);  // takes what it can of pending_
    void takeBlock(const ymodem::Block& block, TimePoint now);
    void takeHeader(const ymodem::Block& block, TimePoint now);
    void takeData(const ymodem::Block& block, TimePoint now);
    bool takeEot(TimePoint now);  // true: the rest of what came with it is stale
    void badBlock(TimePoint now, const std::string& reason);
    void endPurge(TimePoint now);
    bool counted(const std::string& reason);  // false: too many errors, the transfer cancelled
    void timeout(TimePoint now);
    char askByte() const;
    void ask(TimePoint now);
    void askForData(TimePoint now);  // G, again, after a streaming block 0
    void progressed(TimePoint now);  // something came whole: the give-up time moves on
    bool hopeless(TimePoint now);    // true: nothing came whole for too long, cancelled
    void answer(char byte, TimePoint now);
    void fileEnded(bool whole, const std::string& reason);
    void cancel(const std::string& reason);
    void finish(bool succeeded, const std::string& failure);
    Step step();

    FileSink& sink_;
    Mode mode_;
    ymodem::Check check_;
    unsigned bitsPerSecond_;
    State state_ = State::AwaitHeader;
    std::string pending_;    // the start of a block still arriving
    bool anyBlock_ = false;  // before the first block no NAK is sent: it would ask for checksums
    bool fileOpen_ = false;
    std::optional<std::uint64_t> size_;
    std::uint64_t written_ = 0;
    std::uint8_t expected_ = 1;
    bool eotRefused_ = false;
    bool canSeen_ = false;
    bool purging_ = false;
    std::string purgeReason_;
    TimePoint purgeEnds_{};
    std::optional<TimePoint> blockBegan_;
    unsigned asks_ = 0;
    unsigned errors_ = 0;
    TimePoint giveUpAt_{};
    bool allWhole_ = true;
    std::optional<TimePoint> deadline_;
    std::string out_;
    Step result_;
};

}  // namespace

YmodemReceiver::YmodemReceiver(FileSink& sink, Mode mode, unsigned bitsPerSecond)
    : sink_(sink),
      mode_(mode),
      check_(mode == Mode::Checksum ? Check::Checksum : Check::Crc16),
      bitsPerSecond_(bitsPerSecond ? bitsPerSecond : 2400) {}

Step YmodemReceiver::start(TimePoint now) {
    progressed(now);
    ask(now);
    return step();
}

void YmodemReceiver::progressed(TimePoint now) {
    giveUpAt_ = now + NoProgress + 2 * lineTime(framedLength(LongBlock, check_), bitsPerSecond_);
}

bool YmodemReceiver::hopeless(TimePoint now) {
    if (state_ == State::Done || now < giveUpAt_) return false;
    cancel("nothing came whole for " + std::to_string(NoProgress.count()) + " s");
    return true;
}

Step YmodemReceiver::received(std::string_view bytes, TimePoint now) {
    if (state_ == State::Done || hopeless(now)) return step();
    if (purging_) {
        // Whatever comes while a bad block ends is thrown away, for a bounded time.
        if (now >= purgeEnds_) endPurge(now);
        else deadline_ = std::min(now + QuietAfterError, purgeEnds_);
        return step();
    }
    pending_.append(bytes);
    consume(now);
    if (pending_.empty()) {
        blockBegan_.reset();
    } else if (!blockBegan_) {
        // A block still arriving has its time on the line and then some, however it trickles.
        blockBegan_ = now;
        deadline_ = now + AnswerTime + lineTime(framedLength(LongBlock, check_), bitsPerSecond_);
    }
    // Bytes can come after a deadline has passed, before its tick.
    if (state_ != State::Done && deadline_ && *deadline_ <= now) timeout(now);
    return step();
}

void YmodemReceiver::consume(TimePoint now) {
    std::size_t at = 0;
    while (at < pending_.size() && state_ != State::Done && !purging_) {
        const char byte = pending_[at];
        if (byte == Soh || byte == Stx) {
            const Parsed parsed = parseBlock(std::string_view(pending_).substr(at), check_);
            if (parsed.framing == Framing::NeedMore) break;
            at += parsed.length;
            canSeen_ = false;
            blockBegan_.reset();
            if (parsed.framing == Framing::Bad) badBlock(now, "a block failed its check");
            else takeBlock(parsed.block, now);
            continue;
        }
        ++at;
        const bool can = byte == Can;
        if (can && canSeen_) {
            fileEnded(false, "cancelled by the sender");
            finish(false, "the sender cancelled the transfer");
        } else if (byte == Eot) {
            if (takeEot(now)) at = pending_.size();  // a duplicated EOT is no answer to the NAK
        } else if (!can && anyBlock_) {
            badBlock(now, "stray bytes between blocks");
        }
        // Before the first block, other bytes are line noise or the sender's own chatter.
        canSeen_ = can;
    }
    if (purging_ || state_ == State::Done) pending_.clear();
    pending_.erase(0, at);
}

Step YmodemReceiver::tick(TimePoint now) {
    if (hopeless(now)) return step();
    if (state_ != State::Done && deadline_ && now >= *deadline_) timeout(now);
    return step();
}

Step YmodemReceiver::abort(TimePoint, const std::string& reason) {
    if (state_ != State::Done) cancel(reason);
    return step();
}

char YmodemReceiver::askByte() const {
    return mode_ == Mode::Streaming ? AskStreaming : mode_ == Mode::Crc ? AskCrc : Nak;
}

void YmodemReceiver::ask(TimePoint now) {
    if (asks_++ >= AsksForAFile) return cancel("no sender answered");
    out_ += askByte();
    deadline_ = now + AskEvery;
}

void YmodemReceiver::answer(char byte, TimePoint now) {
    out_ += byte;
    deadline_ = now + AnswerTime;
}

void YmodemReceiver::takeBlock(const Block& block, TimePoint now) {
    anyBlock_ = true;
    eotRefused_ = false;  // the EOT was a line hit
    if (state_ == State::AwaitHeader) {
        if (block.number != 0) return cancel("a data block came where a file's block 0 was expected");
        return takeHeader(block, now);
    }
    if (state_ == State::AwaitData && block.number == 0) {
        // The sender missed the ACK of block 0; a streaming one never sends it twice.
        if (mode_ == Mode::Streaming) return cancel("block 0 came twice");
        if (!counted("block 0 came again")) return;
        out_ += Ack;
        return answer(askByte(), now);
    }
    state_ = State::InFile;
    takeData(block, now);
}

void YmodemReceiver::takeHeader(const Block& block, TimePoint now) {
    const std::optional<Header> header = parseHeader(block.data);
    if (!header) return cancel("block 0 gives no name");
    if (header->name.empty()) {
        out_ += Ack;
        return finish(allWhole_, "not every file arrived whole");
    }
    progressed(now);
    if (!sink_.begin(header->name, header->size)) return cancel("a file was refused");
    if (header->modified) sink_.dated(*header->modified);
    fileOpen_ = true;
    size_ = header->size;
    written_ = 0;
    expected_ = 1;
    errors_ = 0;
    state_ = State::AwaitData;
    if (mode_ != Mode::Streaming) {
        out_ += Ack;
        return answer(askByte(), now);
    }
    // A streaming sender may have taken the G for the ACK it looked for after block 0, so G is
    // asked again while nothing of the file comes.
    asks_ = 0;
    askForData(now);
}

void YmodemReceiver::askForData(TimePoint now) {
    if (asks_++ >= AsksForData) return cancel("no block came in time");
    out_ += AskStreaming;
    deadline_ = now + AskEvery;
}

void YmodemReceiver::takeData(const Block& block, TimePoint now) {
    if (block.number == expected_) {
        // The padding of the last block goes: no more is stored than the announced size.
        std::size_t count = block.data.size();
        if (size_)
            count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *size_ - std::min(*size_, written_)));
        if (count > 0 && !sink_.write(block.data.data(), count)) return cancel("the file could not be written");
        written_ += count;
        ++expected_;
        progressed(now);
        errors_ = 0;
        if (mode_ == Mode::Streaming) deadline_ = now + AnswerTime;
        else answer(Ack, now);
        return;
    }
    // The sender missed the ACK of the block before; a streaming one never sends it twice.
    if (mode_ != Mode::Streaming && block.number == static_cast<std::uint8_t>(expected_ - 1)) {
        if (counted("a block came again")) answer(Ack, now);
        return;
    }
    cancel("a block came out of sequence");
}

bool YmodemReceiver::takeEot(TimePoint now) {
    if (state_ == State::AwaitHeader) {
        if (!anyBlock_) return false;
        // The sender missed the ACK of its EOT.
        if (!counted("EOT came again")) return true;
        out_ += Ack;
        out_ += askByte();
        deadline_ = now + AskEvery;
        return true;
    }
    // The first EOT is refused: a line hit can look like one, and a sender sends it again.
    if (!eotRefused_) {
        eotRefused_ = true;
        answer(Nak, now);
        return true;
    }
    eotRefused_ = false;
    progressed(now);
    out_ += Ack;
    const bool whole = !size_ || written_ == *size_;
    fileEnded(whole, "the file ended before its announced size");
    state_ = State::AwaitHeader;
    asks_ = 0;
    errors_ = 0;
    ask(now);
    return true;
}

void YmodemReceiver::badBlock(TimePoint now, const std::string& reason) {
    // YMODEM-G resends nothing: any error ends the transfer.
    if (mode_ == Mode::Streaming) return cancel(reason);
    purging_ = true;
    purgeReason_ = reason;
    purgeEnds_ = now + AnswerTime;
    deadline_ = now + QuietAfterError;
}

void YmodemReceiver::endPurge(TimePoint now) {
    purging_ = false;
    if (!counted(purgeReason_)) return;
    // Before the first block a NAK would ask the sender for checksums.
    if (!anyBlock_) ask(now);
    else answer(Nak, now);
}

bool YmodemReceiver::counted(const std::string& reason) {
    if (++errors_ <= Retries) return true;
    cancel(reason + ", " + std::to_string(Retries) + " times");
    return false;
}

void YmodemReceiver::timeout(TimePoint now) {
    if (purging_) return endPurge(now);
    if (!pending_.empty()) {
        pending_.clear();
        blockBegan_.reset();
        return badBlock(now, "a block was cut short");
    }
    if (state_ == State::AwaitHeader) return ask(now);
    if (mode_ == Mode::Streaming && state_ == State::AwaitData && !eotRefused_) return askForData(now);
    if (mode_ == Mode::Streaming) return cancel("no block came in time");
    if (!counted("no block came in time")) return;
    if (state_ == State::AwaitData && !eotRefused_) answer(askByte(), now);
    else answer(Nak, now);
}

void YmodemReceiver::fileEnded(bool whole, const std::string& reason) {
    if (!fileOpen_) return;
    sink_.end(whole, whole ? "" : reason);
    fileOpen_ = false;
    if (!whole) allWhole_ = false;
}

void YmodemReceiver::cancel(const std::string& reason) {
    out_ += cancelSequence(CancelLength);
    fileEnded(false, reason);
    finish(false, reason);
}

void YmodemReceiver::finish(bool succeeded, const std::string& failure) {
    state_ = State::Done;
    deadline_.reset();
    result_.finish(succeeded, failure);
}

Step YmodemReceiver::step() {
    Step step = result_;
    step.toLine = std::move(out_);
    out_.clear();
    step.wakeAt = deadline_;
    // However errors, repeats and drips keep the protocol's timers going, the transfer ends
    // when nothing has come whole for a while.
    if (state_ != State::Done && (!step.wakeAt || giveUpAt_ < *step.wakeAt)) step.wakeAt = giveUpAt_;
    return step;
}

std::unique_ptr<Engine> makeYmodemReceiver(FileSink& sink, YmodemMode mode, unsigned bitsPerSecond) {
    return std::make_unique<YmodemReceiver>(sink, mode, bitsPerSecond);
}

}  // namespace drivers::protocols
