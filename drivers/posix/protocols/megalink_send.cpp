// MEGAlink's sender (megalink.h). Blocks are counted from 0 (block 0, the header) to the
// file's last data block, and one more for its EOT; the receiver's answers carry the low byte
// of a block's number, read as the nearest block at or before the next one to send. Bytes that
// answer nothing (noise, an answer naming a block not sent) are strays: a receiver whose
// strays outweigh its answers is noise, and no file counts as sent on its word. A receiver
// that answers without numbers (plain XMODEM) or with SEAlink's "ACK n ~n" is told apart at
// its first answer and the transfer fails at once, saying so.
#include <algorithm>
#include <optional>

#include "protocols/link_batch.h"
#include "protocols/megalink.h"
#include "protocols/megalink_frames.h"
#include "protocols/sealink_frames.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using namespace megalink;

constexpr auto FirstPollWait = 60s;  // a person may still be starting the far end
constexpr auto NextPollWait = 20s;
constexpr auto EndAnswerWait = 10s;
constexpr auto RetryWait = 10s;  // without an answer, beside the line's time for what is ahead
constexpr auto RetryWaitUnknownSpeed = 30s;
constexpr int RetryLimit = 10;      // NAKs and silences in a row without a step forward
constexpr auto ProgressWait = 60s;  // without a step forward, the transfer is lost
constexpr auto NumberWait = 2s;     // an ACK or NAK without its number this long: plain XMODEM
constexpr int StrayAllowance = 32;  // strays beyond an eighth of the answers that moved things on
constexpr int EndTries = 4;

class MegalinkSender : public Engine {
public:
    MegalinkSender(FileSource& source, const MegalinkSenderOptions& options)
        : batch_(source), options_(options), window_(std::clamp(options.window, 1u, 127u)) {}

    Step start(TimePoint now) override {
        std::string out;
        nextFile(now, FirstPollWait);
        return result(now, std::move(out));
    }

    Step received(std::string_view bytes, TimePoint now) override {
        std::string out;
        for (const char byte : bytes) {
            if (phase_ == Phase::Done) break;
            readByte(byte, now, out);
            pump(now, out);
        }
        return result(now, std::move(out));
    }

    Step tick(TimePoint now) override {
        std::string out;
        // Without a poll for the end of the batch, the files sent still count.
        if (phase_ == Phase::WaitPoll && now >= deadline_ && !batch_.file()) phase_ = Phase::Done;
        if (phase_ == Phase::WaitPoll && now >= deadline_) fail("the receiver never asked for the file", out);
        if (phase_ == Phase::WaitEnd && now >= deadline_) phase_ = Phase::Done;
        if (phase_ == Phase::Sending && answerKind_ != 0 && now >= numberDeadline_)
            fail("the receiver answers with a bare ACK or NAK, as plain XMODEM does, not MEGAlink's \"ACK n\"", out);
        if (phase_ == Phase::Sending && now >= progressDeadline_) fail("no step forward for a minute", out);
        if (phase_ == Phase::Sending && now >= deadline_ && sendBlock_ > ackBlock_ + 1) {
            // Silence: the blocks after the last one answered go again.
            retry(now);
            sendBlock_ = ackBlock_ + 1;
        }
        pump(now, out);
        return result(now, std::move(out));
    }

    Step lineReady(TimePoint now) override {
        std::string out;
        lineFree_ = true;
        pump(now, out);
        return result(now, std::move(out));
    }

    Step abort(TimePoint, const std::string& reason) override {
        std::string out;
        if (phase_ != Phase::Done) fail(reason, out);
        return result({}, std::move(out));
    }

private:
    enum class Phase { WaitPoll, Sending, WaitEnd, Done };

    void nextFile(TimePoint now, std::chrono::seconds wait) {
        batch_.next("too big for MEGAlink (block 0 carries a 4-byte size)");
        phase_ = Phase::WaitPoll;
        deadline_ = now + wait;
    }

    // The poll of a receiver that waits for block 0: the next file, or the end of the batch.
    void polled(TimePoint now, std::string& out) {
        if (!batch_.file()) return endBatch(now, out);
        phase_ = Phase::Sending;
        lastBlock_ = static_cast<std::int64_t>((batch_.file()->size + BlockData - 1) / BlockData);
        sendBlock_ = 0;
        ackBlock_ = -1;
        retries_ = 0;
        answerKind_ = 0;
        deadline_ = now + retryWait();
        progressDeadline_ = now + ProgressWait;
    }

    void endBatch(TimePoint now, std::string& out) {
        if (phase_ == Phase::WaitEnd && ++endTries_ > EndTries) {
            phase_ = Phase::Done;
            return;
        }
        out += Eot;
        phase_ = Phase::WaitEnd;
        deadline_ = now + EndAnswerWait;
    }

    void readByte(char byte, TimePoint now, std::string& out) {
        if (answerKind_ != 0) return readNumber(byte, now, out);
        if (byte == Can) {
            if (++cancels_ >= 2) fail("the receiver cancelled", out);
            return;
        }
        cancels_ = 0;
        const bool poll = byte == CrcPoll || (byte == Nak && phase_ == Phase::WaitPoll);
        if (phase_ == Phase::WaitPoll) {
            if (poll) polled(now, out);
        } else if (byte == Ack || byte == Nak) {
            answerKind_ = byte;
            escapedNumber_ = false;
            numberDeadline_ = now + NumberWait;
        } else if (byte == CrcPoll && phase_ == Phase::WaitEnd) {
            endBatch(now, out);
        } else if (byte == CrcPoll) {
            pollWhileSending(now, out);
        } else if (phase_ == Phase::Sending && lastAnswered_ && byte == static_cast<char>(~*lastAnswered_)) {
            fail("the receiver answers as SEAlink does (\"ACK n ~n\"), not MEGAlink: nothing to agree on", out);
        } else if (phase_ == Phase::Sending) {
            ++strays_;
        }
        lastAnswered_.reset();
    }

    // A 'C' while a file is under way: block 0 never arrived, or the EOT did and its ACK was lost.
    void pollWhileSending(TimePoint now, std::string& out) {
        if (ackBlock_ < 0 && sendBlock_ > 0) {
            retry(now);
            sendBlock_ = 0;
        } else if (ackBlock_ == lastBlock_ && sendBlock_ > lastBlock_ + 1) {
            fileSent(now);
            if (phase_ == Phase::WaitPoll) polled(now, out);
        }
    }

    void readNumber(char byte, TimePoint now, std::string& out) {
        if (!escapedNumber_ && byte == Dle) {
            escapedNumber_ = true;
            return;
        }
        const auto number = static_cast<std::uint8_t>(escapedNumber_ ? byte ^ 0x40 : byte);
        const bool ack = answerKind_ == Ack;
        answerKind_ = 0;
        if (phase_ == Phase::Sending) lastAnswered_ = number;
        if (phase_ == Phase::WaitEnd) {
            // The receiver NAKs the batch's EOT once, to be sure it was no noise.
            if (ack) phase_ = Phase::Done;
            else endBatch(now, out);
            return;
        }
        // An ACK answers a block sent; a NAK may name the next one to send.
        const std::int64_t top = ack ? sendBlock_ - 1 : sendBlock_;
        const std::int64_t block = top - ((top - number) & 0xFF);
        if (block < 0 || block <= top - 128 || (ack && block <= ackBlock_)) {
            ++strays_;
            return;
        }
        ++answers_;
        if (ack) {
            moveForward(block, now);
            if (ackBlock_ > lastBlock_) fileSent(now);
            return;
        }
        moveForward(block - 1, now);
        if (block == sendBlock_) return;
        retry(now);
        sendBlock_ = block;
    }

    void moveForward(std::int64_t block, TimePoint now) {
        if (block <= ackBlock_) return;
        ackBlock_ = block;
        retries_ = 0;
        progressDeadline_ = now + ProgressWait;
        deadline_ = now + retryWait();
    }

    void retry(TimePoint now) {
        ++retries_;
        deadline_ = now + retryWait();
    }

    // Sends what the window allows, a block each time the line can take more (lineReady): the
    // line sets the pace, and answers are read between the blocks.
    void pump(TimePoint now, std::string& out) {
        if (phase_ != Phase::Sending || !lineFree_) return;
        if (retries_ > RetryLimit) return fail("too many NAKs or silences", out);
        if (strays_ > StrayAllowance + answers_ / 8) return fail("the receiver's answers are noise", out);
        if (sendBlock_ > lastBlock_ + 1) return;
        // Block 0 is answered before data follows it.
        const std::int64_t room = ackBlock_ < 0 ? 0 : window_;
        if (sendBlock_ > ackBlock_ + std::max<std::int64_t>(room, 1)) return;
        std::string piece(1, Eot);
        if (sendBlock_ <= lastBlock_) {
            const std::optional<std::string> block = blockToSend();
            if (!block) return fail("the file could not be read", out);
            piece = *block;
        }
        out += piece;
        lineFree_ = false;
        ++sendBlock_;
        deadline_ = now + retryWait();
    }

    // The wait for an answer: the protocol's, and the line's time, at BAUD=, for what may be
    // ahead of the answer (what the loop lets wait for the line, and a window); 30 s when the
    // speed is not known.
    std::chrono::nanoseconds retryWait() const {
        if (!options_.bitsPerSecond) return RetryWaitUnknownSpeed;
        const std::uint64_t bytes = LineAhead + static_cast<std::uint64_t>(window_) * (BlockData + 5);
        return RetryWait + std::chrono::nanoseconds(bytes * 10'000'000'000ULL / options_.bitsPerSecond);
    }

    std::optional<std::string> blockToSend() {
        if (sendBlock_ == 0) {
            const OutgoingFile& file = *batch_.file();
            sealink::Header header{static_cast<std::uint32_t>(file.size), sealink::headerDate(file.modifiedSeconds),
                sealink::travellingName(file.name), "XFERHUB"};
            return buildHeaderBlock(sealink::headerData(header));
        }
        char data[BlockData];
        const std::uint64_t offset = static_cast<std::uint64_t>(sendBlock_ - 1) * BlockData;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(BlockData, batch_.file()->size - offset));
        if (!batch_.read(offset, data, wanted)) return std::nullopt;
        return buildDataBlock(static_cast<std::uint8_t>(sendBlock_ & 0xFF), std::string_view(data, wanted));
    }

    void fileSent(TimePoint now) {
        batch_.sent();
        nextFile(now, NextPollWait);
    }

    void fail(const std::string& reason, std::string& out) {
        batch_.fail(reason, out);
        phase_ = Phase::Done;
    }

    Step result(TimePoint now, std::string out) {
        if (phase_ == Phase::Done) return batch_.finalStep(std::move(out));
        Step step;
        step.toLine = std::move(out);
        TimePoint wake = deadline_;
        if (phase_ == Phase::Sending) wake = std::min(wake, progressDeadline_);
        if (phase_ == Phase::Sending && answerKind_ != 0) wake = std::min(wake, numberDeadline_);
        step.wakeAt = std::max(wake, now + 1ms);
        step.moreToSend = phase_ == Phase::Sending && !lineFree_;
        return step;
    }

    link::SendingBatch batch_;
    const MegalinkSenderOptions options_;
    const std::int64_t window_;
    Phase phase_ = Phase::WaitPoll;
    std::int64_t lastBlock_ = 0;  // the last data block; lastBlock_ + 1 is the EOT
    std::int64_t sendBlock_ = 0;  // the next block to send
    std::int64_t ackBlock_ = -1;  // the last block the receiver has
    int retries_ = 0;
    int endTries_ = 0;
    int cancels_ = 0;
    char answerKind_ = 0;  // ACK or NAK while its number is awaited
    bool escapedNumber_ = false;
    std::optional<std::uint8_t> lastAnswered_;  // the number of the answer just read
    std::int64_t strays_ = 0;                   // bytes from the receiver that answer nothing
    std::int64_t answers_ = 0;                  // answers that named a block
    TimePoint deadline_{};
    TimePoint progressDeadline_{};
    TimePoint numberDeadline_{};
    bool lineFree_ = true;  // the line can take a block: none was sent since it last said so
};

}  // namespace

std::unique_ptr<Engine> makeMegalinkSender(FileSource& source, const MegalinkSenderOptions& options) {
    return std::make_unique<MegalinkSender>(source, options);
}

}  // namespace drivers::protocols
