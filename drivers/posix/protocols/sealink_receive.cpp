// SEAlink's receiver (sealink.h), after FTS-0007's receiver tables (XR0-XR5, SN0-SN2, SA0-SA3)
// and its batch receiver (BR0-BR4): it polls with 'C' (NAK, for a checksum, after four polls
// unanswered), takes the name and size from block 0 and answers every block with its number,
// or, in Overdrive, only the bad ones. It never asks for a restart: no partial file is kept.
// The batch ends as SEA's own code ends it: an EOT where block 0 would come is NAKed once and
// ACKed when it comes again (or when the sender, having sent it once, stays quiet); a sender
// that ends with no marker at all is taken at its word once its last file came whole.
#include <algorithm>

#include "protocols/link_batch.h"
#include "protocols/sealink.h"
#include "protocols/sealink_frames.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using namespace sealink;

constexpr auto PollEvery = 3s;
constexpr auto SilenceNak = 5s;     // no good block this long after it was asked for: asked again
constexpr auto GiveUpAfter = 60s;   // without a good block
constexpr auto NextFileWait = 10s;  // after a whole file, without a block 0 or an end: the batch is over
constexpr auto EndQuiet = 3s;       // after the end's EOT was NAKed, a quiet sender is taken as done
constexpr int PollsBeforeChecksum = 4;
constexpr int PollLimit = 10;
constexpr int RetryLimit = 10;
constexpr int NakEveryOutOfOrder = 32;  // after a NAK, blocks still on their way are not each NAKed

class SealinkReceiver : public Engine {
public:
    explicit SealinkReceiver(FileSink& sink) : batch_(sink) {}

    Step start(TimePoint now) override {
        std::string out;
        startPolling(now, out);
        return result(now, std::move(out));
    }

    Step received(std::string_view bytes, TimePoint now) override {
        std::string out;
        for (const char byte : bytes) {
            if (phase_ == Phase::Done) break;
            take(byte, now, out);
        }
        return result(now, std::move(out));
    }

    Step tick(TimePoint now) override {
        std::string out;
        if (phase_ == Phase::Polling && endNaked_ && now >= endNakedAt_ + EndQuiet) {
            endOfBatch(out);
        } else if (phase_ == Phase::Polling && batch_.wholeFiles() > 0 && now - phaseStart_ >= NextFileWait) {
            // A sender that ends its batch with no marker: its last file came whole.
            phase_ = Phase::Done;
        } else if (phase_ == Phase::Polling && now >= nextPoll_) {
            if (polls_ >= PollLimit || now - phaseStart_ >= GiveUpAfter) fail("no file came", out);
            else poll(now, out);
        } else if (phase_ == Phase::Receiving && now - lastGood_ >= GiveUpAfter) {
            fail("no good block for a minute", out);
        } else if (phase_ == Phase::Receiving && now - askedAt_ >= SilenceNak) {
            frame_.clear();
            askedAt_ = now;
            badBlock(out);
        }
        return result(now, std::move(out));
    }

    Step abort(TimePoint now, const std::string& reason) override {
        std::string out;
        if (phase_ != Phase::Done) fail(reason, out);
        return result(now, std::move(out));
    }

private:
    enum class Phase { Polling, Receiving, Done };

    void startPolling(TimePoint now, std::string& out) {
        phase_ = Phase::Polling;
        phaseStart_ = now;
        polls_ = retries_ = 0;
        endNaked_ = false;
        poll(now, out);
    }

    void poll(TimePoint now, std::string& out) {
        if (firstFile_ && polls_ == PollsBeforeChecksum) check_ = Check::Checksum;
        out += check_ == Check::Crc ? CrcPoll : Nak;
        ++polls_;
        nextPoll_ = now + PollEvery;
    }

    // One byte from the sender: blocks are gathered from their SOH, and where a block's number
    // and complement do not match, the search for an SOH goes on from the next byte.
    void take(char byte, TimePoint now, std::string& out) {
        if (frame_.empty()) {
            if (byte == Can && ++cancels_ >= 2) return fail("the sender cancelled", out);
            if (byte != Can) cancels_ = 0;
            if (byte == Soh) frame_ += byte;
            if (byte == Eot && phase_ == Phase::Polling) endMarker(now, out);
            else if (byte == Eot) endOfFile(now, out);
            return;
        }
        frame_ += byte;
        while (frame_.size() >= 3 &&
               (static_cast<std::uint8_t>(frame_[1]) ^ static_cast<std::uint8_t>(frame_[2])) != 0xFF) {
            const std::size_t next = frame_.find(Soh, 1);
            frame_.erase(0, next == std::string::npos ? frame_.size() : next);
        }
        if (frame_.size() < blockLength(check_)) return;
        const std::string block = std::move(frame_);
        frame_.clear();
        if (!blockIsSound(block, check_)) return badBlock(out);
        if (phase_ == Phase::Polling) return firstBlock(block, now, out);
        nextBlock(block, now, out);
    }

    void firstBlock(const std::string& block, TimePoint now, std::string& out) {
        if (block[1] == 1) return fail("the sender sent no block 0, so no name to store the file under", out);
        if (block[1] != 0) return badBlock(out);
        const Header header = parseHeaderData(std::string_view(block).substr(3, BlockData));
        if (header.name.empty()) {
            // A block 0 with no name closes the batch, as TeLink's does.
            out += sealink::answer(Ack, 0);
            return endOfBatch(out, false);
        }
        if (!batch_.begin(header)) return fail("the file " + header.name + " was refused", out);
        size_ = header.size;
        written_ = 0;
        expected_ = 1;
        lastNak_ = false;
        overdrive_ = false;
        retries_ = 0;
        lastGood_ = now;
        phase_ = Phase::Receiving;
        answer(Ack, 0, out);
        askedAt_ = now;
        overdrive_ = header.overdrive;
    }

    void nextBlock(const std::string& block, TimePoint now, std::string& out) {
        const auto number = static_cast<std::uint8_t>(block[1]);
        const auto expected = static_cast<std::uint8_t>(expected_ & 0xFF);
        const auto ahead = static_cast<std::uint8_t>(number - expected);
        if (number == expected) return accept(block, now, out);
        if (ahead == 0xFF) return answer(Ack, number, out);  // a block again, its answer lost
        if (ahead >= 128) return;                            // an old block still on its way
        // A block came before the expected one: blocks are being lost.
        if (!lastNak_ || ++outOfOrder_ >= NakEveryOutOfOrder) nak(out);
    }

    void accept(const std::string& block, TimePoint now, std::string& out) {
        const std::uint64_t left = size_ - written_;
        if (left == 0) return fail("more blocks than the size block 0 gave", out);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(BlockData, left));
        if (!batch_.write(block.data() + 3, count)) return fail("the file could not be written", out);
        written_ += count;
        answer(Ack, static_cast<std::uint8_t>(expected_ & 0xFF), out);
        ++expected_;
        retries_ = 0;
        lastGood_ = askedAt_ = now;
        lastNak_ = false;
    }

    // An EOT where block 0 would come: the batch's end, NAKed the first time (an EOT that
    // noise made is then answered by the block 0 that was coming) and ACKed the second.
    void endMarker(TimePoint now, std::string& out) {
        if (endNaked_) return endOfBatch(out);
        out += sealink::answer(Nak, 0);
        endNaked_ = true;
        endNakedAt_ = now;
    }

    void endOfBatch(std::string& out, bool ack = true) {
        if (ack) out += sealink::answer(Ack, 0);
        batch_.batchEnded();
        phase_ = Phase::Done;
    }

    // An EOT where a block could start in a file: the file's end.
    void endOfFile(TimePoint now, std::string& out) {
        // An end before the size block 0 gave is noise or a lie: the block is asked for again.
        if (written_ < size_) return badBlock(out);
        overdrive_ = false;
        answer(Ack, static_cast<std::uint8_t>(expected_ & 0xFF), out);
        const bool whole = written_ == size_;
        batch_.end(whole, whole ? "" : "the sender ended the file before its size");
        firstFile_ = false;
        startPolling(now, out);
    }

    void answer(char kind, std::uint8_t number, std::string& out) {
        if (kind == Ack && overdrive_) return;
        out += sealink::answer(kind, number);
        lastNak_ = kind != Ack;
    }

    void nak(std::string& out) {
        answer(check_ == Check::Crc ? CrcPoll : Nak, static_cast<std::uint8_t>(expected_ & 0xFF), out);
        outOfOrder_ = 0;
    }

    void badBlock(std::string& out) {
        if (++retries_ > RetryLimit) return fail("too many bad blocks", out);
        if (phase_ == Phase::Polling) out += check_ == Check::Crc ? CrcPoll : Nak;
        else nak(out);
    }

    // Gives up; the reason names the file it broke off and what came whole before it.
    void fail(const std::string& reason, std::string& out) {
        batch_.fail(reason, out);
        phase_ = Phase::Done;
    }

    Step result(TimePoint now, std::string out) {
        if (phase_ == Phase::Done) return batch_.finalStep(std::move(out));
        Step step;
        step.toLine = std::move(out);
        TimePoint wake =
            phase_ == Phase::Polling ? nextPoll_ : std::min(askedAt_ + SilenceNak, lastGood_ + GiveUpAfter);
        if (phase_ == Phase::Polling && endNaked_) wake = std::min(wake, endNakedAt_ + EndQuiet);
        if (phase_ == Phase::Polling && batch_.wholeFiles() > 0) wake = std::min(wake, phaseStart_ + NextFileWait);
        step.wakeAt = std::max(wake, now + 1ms);
        return step;
    }

    link::ReceivingBatch batch_;
    Phase phase_ = Phase::Polling;
    Check check_ = Check::Crc;
    bool firstFile_ = true;
    bool overdrive_ = false;
    bool lastNak_ = false;   // the last answer sent was a NAK
    bool endNaked_ = false;  // an EOT came where block 0 would, and was NAKed
    std::string frame_;      // a block gathered from its SOH; never more than one block
    std::uint64_t size_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t expected_ = 1;  // the next block of the file
    int polls_ = 0;
    int retries_ = 0;
    int outOfOrder_ = 0;
    int cancels_ = 0;
    TimePoint phaseStart_{};
    TimePoint nextPoll_{};
    TimePoint askedAt_{};  // when the block awaited was asked for (answered the one before)
    TimePoint lastGood_{};
    TimePoint endNakedAt_{};
};

}  // namespace

std::unique_ptr<Engine> makeSealinkReceiver(FileSink& sink) { return std::make_unique<SealinkReceiver>(sink); }

}  // namespace drivers::protocols
