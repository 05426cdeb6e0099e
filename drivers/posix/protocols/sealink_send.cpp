// SEAlink's sender (sealink.h). Each file follows FTS-0007's sender tables (XS0-XS3) and its
// reading of the answers (AC0-AC9): every ACK or NAK byte may be followed by a block number
// and its complement; only when the pair checks out does the sender slide its window, and
// when it does not, the byte is read as a plain XMODEM answer and the window closes to one
// block. RESYNC is not offered, so the receiver never asks for it. The batch ends as SEA's
// own code ends it: an EOT where the next block 0 would go, sent again until it is ACKed.
// Bytes that answer nothing (noise, an ACK of a block not sent or already answered, a number
// whose complement fails) are strays; a receiver whose strays outweigh its answers is noise,
// and no file counts as sent on its word.
#include <algorithm>
#include <optional>

#include "protocols/link_batch.h"
#include "protocols/sealink.h"
#include "protocols/sealink_frames.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using namespace sealink;

constexpr auto FirstPollWait = 60s;  // a person may still be starting the far end
constexpr auto NextPollWait = 20s;
constexpr auto EndPollWait = 10s;
constexpr auto EndAnswerWait = 5s;  // for the answer to the batch's EOT, before it goes again
constexpr int EndTries = 5;         // EOTs that end the batch, at most
constexpr int StrayAllowance = 32;  // strays beyond an eighth of the answers that moved things on
constexpr auto AnswerWait = 30s;    // without an answer to what was sent, the transfer is lost
constexpr auto OverdriveAnswerWait = 60s;
constexpr auto NakPause = 600ms;  // lets the line settle before blocks are sent again
constexpr int HeaderRefusals = 4;
constexpr int NakLimit = 10;              // in a row
constexpr int NaksPerFile = 16;           // and in a file, beyond one for every four blocks answered
constexpr int AcksThatEndOverdrive = 10;  // a receiver that keeps answering does not do Overdrive

class SealinkSender : public Engine {
public:
    SealinkSender(FileSource& source, const SealinkSenderOptions& options)
        : batch_(source), options_(options), window_(std::clamp(options.window, 1u, 127u)) {}

    Step start(TimePoint now) override {
        std::string out;
        nextFile(now, true, out);
        return result(now, std::move(out));
    }

    Step received(std::string_view bytes, TimePoint now) override {
        std::string out;
        for (const char byte : bytes) {
            if (phase_ == Phase::Done) break;
            const auto c = static_cast<std::uint8_t>(byte);
            if (c == Can && !(phase_ == Phase::Sending && ackState_ != 0)) {
                if (++cancels_ >= 2) fail("the receiver cancelled", out);
                continue;
            }
            cancels_ = 0;
            if (phase_ == Phase::Sending) readAnswer(c, now);
            else takePoll(c, now, out);
            pump(now, out);
        }
        return result(now, std::move(out));
    }

    Step tick(TimePoint now) override {
        std::string out;
        if (phase_ == Phase::WaitPoll && now >= pollDeadline_) fail("the receiver never asked for the file", out);
        if (phase_ == Phase::WaitEnd && now >= pollDeadline_) endOfBatch(now, out);
        if (phase_ == Phase::EndSent && now >= pollDeadline_) endOfBatch(now, out);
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
    enum class Phase { WaitPoll, Sending, WaitEnd, EndSent, Done };

    // Opens the next file (or ends the batch); `first` when nothing has been sent yet.
    void nextFile(TimePoint now, bool first, std::string& out) {
        const bool more = batch_.next("too big for SEAlink (block 0 carries a 4-byte size)").has_value();
        phase_ = more ? Phase::WaitPoll : Phase::WaitEnd;
        pollDeadline_ = now + (more ? (first ? FirstPollWait : NextPollWait) : EndPollWait);
        if (!first && !sawSeaLink_) {
            // A plain XMODEM receiver takes one file and has gone.
            if (more) return fail("the receiver answers in plain XMODEM, which takes one file", out);
            phase_ = Phase::Done;
        }
    }

    void beginFile(TimePoint now) {
        phase_ = Phase::Sending;
        lastBlock_ = static_cast<std::int64_t>((batch_.file()->size + BlockData - 1) / BlockData);
        sendBlock_ = 0;
        ackBlock_ = answered_ = -1;
        seaLink_ = sawSeaLink_ = false;
        ackState_ = nakCount_ = acksReceived_ = naksInFile_ = 0;
        nakedBlock_ = -1;
        overdrive_ = options_.overdrive.value_or(options_.bitsPerSecond > 2400);
        answerDeadline_ = now + AnswerWait;
        holdUntil_ = now;
    }

    // A poll for the next file, or for the end of the batch; or the answer to that end.
    void takePoll(std::uint8_t c, TimePoint now, std::string& out) {
        if (phase_ == Phase::EndSent && c == static_cast<std::uint8_t>(Ack)) {
            phase_ = Phase::Done;
            return;
        }
        if (c != static_cast<std::uint8_t>(CrcPoll) && c != static_cast<std::uint8_t>(Nak)) return;
        if (phase_ == Phase::WaitEnd || phase_ == Phase::EndSent) return endOfBatch(now, out);
        if (!polled_) check_ = c == static_cast<std::uint8_t>(CrcPoll) ? Check::Crc : Check::Checksum;
        polled_ = true;
        beginFile(now);
    }

    // One byte of the receiver's answers.
    void readAnswer(std::uint8_t c, TimePoint now) {
        if (ackState_ > 2) {
            if (numbered_ == static_cast<std::uint8_t>(~c)) return numberedAnswer();
            seaLink_ = false;
            ackState_ = 0;
            ++strays_;
        }
        if (ackState_ == 1 || ackState_ == 2) {
            numbered_ = c;
            ackState_ += 2;
            if (seaLink_) return;
        }
        bareAdvanced_ = false;
        if (c == static_cast<std::uint8_t>(Ack)) {
            ackState_ = 1;
            if (seaLink_) return;  // counted once its number shows which block it answers
            if (ackBlock_ + 1 < sendBlock_) {
                ++ackBlock_;
                nakCount_ = 0;
                ++answers_;
                bareAdvanced_ = true;
            } else {
                ++strays_;  // nothing is waiting for this ACK
            }
        } else if (c == static_cast<std::uint8_t>(Nak) || c == static_cast<std::uint8_t>(CrcPoll)) {
            ackState_ = 2;
            holdUntil_ = now + NakPause;
            if (seaLink_) return;  // counted once its number shows which block it asks for
            ++nakCount_;
            ++naksInFile_;
            sendBlock_ = ackBlock_ + 1;
        } else if (ackState_ == 0) {
            ++strays_;
        }
    }

    // "ACK n ~n" or "NAK n ~n" whose number checked out; n is read as the nearest block at
    // or before the next one to send.
    void numberedAnswer() {
        const bool ack = ackState_ == 3;
        ackState_ = 0;
        const std::int64_t block = sendBlock_ - ((sendBlock_ - numbered_) & 0xFF);
        if (block < 0 || block <= sendBlock_ - 128 || block > sendBlock_ || (ack && block == sendBlock_)) {
            ++strays_;
            return;
        }
        sawSeaLink_ = true;
        if (ack) {
            seaLink_ = true;
            if (bareAdvanced_) {
                // The ACK byte alone moved the window on; its number says how far.
                --ackBlock_;
                --answers_;
                bareAdvanced_ = false;
            }
            // In Overdrive a block counts as received once sent; a receiver that answers
            // anyway answers it the first time, and only an answer again is a stray.
            if (block <= answered_) {
                ++strays_;  // an answer again: it moves nothing
                return;
            }
            answered_ = block;
            ackBlock_ = std::max(ackBlock_, block);
            nakCount_ = 0;
            ++answers_;
            if (++acksReceived_ >= AcksThatEndOverdrive) overdrive_ = false;
            return;
        }
        ++answers_;
        // A receiver that asks for block n has every block before it. NAKs count from the last
        // ACK or the last step forward (Overdrive has no ACKs), and those that come before the
        // block was sent again ask for nothing new.
        if (block > nakedBlock_) nakCount_ = 1;
        else if (sentSinceNak_) ++nakCount_;
        if (sentSinceNak_) ++naksInFile_;
        nakedBlock_ = block;
        sentSinceNak_ = false;
        sendBlock_ = block;
        ackBlock_ = std::max(ackBlock_, block - 1);
        answered_ = std::max(answered_, block - 1);
        seaLink_ = nakCount_ < 4;
    }

    // Sends what the window allows, a block each time the line can take more (lineReady): the
    // line sets the pace, and answers are read between the blocks.
    void pump(TimePoint now, std::string& out) {
        if (phase_ != Phase::Sending) return;
        if (now >= answerDeadline_) return fail("no answer from the receiver", out);
        if (strays_ > StrayAllowance + answers_ / 8) return fail("the receiver's answers are noise", out);
        while (phase_ == Phase::Sending && now >= holdUntil_) {
            if (nakCount_ > NakLimit || naksInFile_ > NaksPerFile + ackBlock_ / 4) return fail("too many NAKs", out);
            if (nakCount_ > HeaderRefusals && sendBlock_ == 0) {
                // The receiver refuses block 0: the file goes as plain XMODEM.
                nakCount_ = 0;
                ackBlock_ = 0;
                sendBlock_ = 1;
            }
            if (sendBlock_ > lastBlock_ + 1) {
                if (ackBlock_ >= lastBlock_ + 1) fileSent(now, out);
                return;
            }
            if (sendBlock_ > ackBlock_ + (seaLink_ ? window_ : 1)) return;
            if (sendBlock_ == lastBlock_ + 1) {
                out += Eot;
                ++sendBlock_;
                answerDeadline_ = now + AnswerWait;
                continue;
            }
            if (!lineFree_) return;
            const std::optional<std::string> block = blockToSend();
            if (!block) return fail("the file could not be read", out);
            out += *block;
            lineFree_ = false;
            sentSinceNak_ = true;
            const bool streaming = seaLink_ && overdrive_;
            // Overdrive counts a block as received unless a NAK says otherwise.
            if (streaming) ackBlock_ = sendBlock_;
            ++sendBlock_;
            answerDeadline_ = now + (streaming ? OverdriveAnswerWait : AnswerWait);
        }
    }

    std::optional<std::string> blockToSend() {
        if (sendBlock_ == 0) {
            const OutgoingFile& file = *batch_.file();
            Header header{static_cast<std::uint32_t>(file.size), headerDate(file.modifiedSeconds),
                travellingName(file.name), "XFERHUB", overdrive_, false, false};
            return buildBlock(0, headerData(header), check_);
        }
        char data[BlockData];
        const std::uint64_t offset = static_cast<std::uint64_t>(sendBlock_ - 1) * BlockData;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(BlockData, batch_.file()->size - offset));
        if (!batch_.read(offset, data, wanted)) return std::nullopt;
        return buildBlock(static_cast<std::uint8_t>(sendBlock_ & 0xFF), std::string_view(data, wanted), check_);
    }

    void fileSent(TimePoint now, std::string& out) {
        batch_.sent();
        nextFile(now, false, out);
    }

    // The batch's end: an EOT where block 0 would go, again on a NAK or a silence, until the
    // receiver ACKs it or EndTries went unanswered (every file was ACKed already).
    void endOfBatch(TimePoint now, std::string& out) {
        if (endTries_++ >= EndTries) {
            phase_ = Phase::Done;
            return;
        }
        out += Eot;
        phase_ = Phase::EndSent;
        pollDeadline_ = now + EndAnswerWait;
    }

    void fail(const std::string& reason, std::string& out) {
        batch_.fail(reason, out);
        phase_ = Phase::Done;
    }

    Step result(TimePoint now, std::string out) {
        if (phase_ == Phase::Done) return batch_.finalStep(std::move(out));
        Step step;
        step.toLine = std::move(out);
        TimePoint wake = phase_ == Phase::Sending ? answerDeadline_ : pollDeadline_;
        if (phase_ == Phase::Sending && holdUntil_ > now) wake = std::min(wake, holdUntil_);
        step.wakeAt = std::max(wake, now + 1ms);
        step.moreToSend = phase_ == Phase::Sending && !lineFree_;
        // In Overdrive the receiver answers no good block: its silence is what the protocol
        // expects while the blocks stream.
        step.streaming = phase_ == Phase::Sending && seaLink_ && overdrive_;
        return step;
    }

    link::SendingBatch batch_;
    const SealinkSenderOptions options_;
    const std::int64_t window_;
    Phase phase_ = Phase::WaitPoll;
    Check check_ = Check::Crc;
    bool polled_ = false;     // the receiver's first poll chose the check
    bool seaLink_ = false;    // the receiver answers with block numbers: the window is open
    bool sawSeaLink_ = true;  // during this file, a numbered answer came
    bool overdrive_ = false;
    std::int64_t lastBlock_ = 0;
    std::int64_t sendBlock_ = 0;  // the next block to send; 0 is block 0
    std::int64_t ackBlock_ = -1;  // the last block the receiver has
    std::int64_t answered_ = -1;  // the last block the receiver said it has
    int ackState_ = 0;            // 1 after ACK, 2 after NAK, 3 and 4 after their number
    std::uint8_t numbered_ = 0;
    int nakCount_ = 0;
    int naksInFile_ = 0;
    std::int64_t nakedBlock_ = -1;  // the block the last numbered NAK asked for
    bool sentSinceNak_ = false;
    int acksReceived_ = 0;
    int cancels_ = 0;
    int endTries_ = 0;
    bool bareAdvanced_ = false;  // the last ACK byte, read as a bare XMODEM ACK, moved ackBlock_
    std::int64_t strays_ = 0;    // bytes from the receiver that answer nothing
    std::int64_t answers_ = 0;   // answers that moved the transfer on
    TimePoint pollDeadline_{};
    TimePoint answerDeadline_{};
    TimePoint holdUntil_{};
    bool lineFree_ = true;  // the line can take a block: none was sent since it last said so
};

}  // namespace

std::unique_ptr<Engine> makeSealinkSender(FileSource& source, const SealinkSenderOptions& options) {
    return std::make_unique<SealinkSender>(source, options);
}

}  // namespace drivers::protocols
