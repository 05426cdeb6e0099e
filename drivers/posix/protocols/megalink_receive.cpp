// MEGAlink's receiver (megalink.h). It polls with 'C' for each block 0, takes data blocks in
// order only, ACKs each good one with its number, and NAKs the block it waits for once per
// gap (a lost or damaged block, or one out of order), so that the sender goes back to it;
// blocks it already has are answered with the last one it has. A sender of 128-byte XMODEM
// blocks numbered from 1 (plain XMODEM, or SEAlink after its block 0) is told apart at its first
// such block and refused at once: MEGAlink's description gives no way to take them.
#include <optional>

#include "protocols/link_batch.h"
#include "protocols/megalink.h"
#include "protocols/megalink_frames.h"
#include "protocols/sealink_frames.h"

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using namespace megalink;

constexpr auto RetryEvery = 5s;     // without a byte: 'C' again, or NAK again
constexpr auto ProgressWait = 60s;  // without a good block 0 or data block, the transfer is lost
constexpr auto NextFileWait = 20s;  // after a whole file, without a block 0 or an end: the batch is over
constexpr int NakLimit = 10;        // NAKs for the same block
const char* const NotMegalink =
    "the sender sends 128-byte XMODEM blocks (plain XMODEM or SEAlink), not MEGAlink's: nothing to agree on";

class MegalinkReceiver : public Engine {
public:
    explicit MegalinkReceiver(FileSink& sink) : batch_(sink) {}

    Step start(TimePoint now) override {
        progressDeadline_ = now + ProgressWait;
        retryAt_ = now + RetryEvery;
        std::string out;
        poll(out);
        return result(now, std::move(out));
    }

    Step received(std::string_view bytes, TimePoint now) override {
        std::string out;
        for (const char byte : bytes) {
            if (phase_ == Phase::Done) break;
            const std::optional<Frame> frame = reader_.take(byte);
            // Only the first byte after a poll may be the EOT that answers it.
            firstAfterPoll_ = !answered_;
            answered_ = true;
            if (frame) take(*frame, now, out);
        }
        return result(now, std::move(out));
    }

    Step tick(TimePoint now) override {
        std::string out;
        if (phase_ == Phase::WaitHeader && batch_.wholeFiles() > 0 && now >= waitStart_ + NextFileWait) {
            // A sender that ends its batch with no marker: its last file came whole.
            phase_ = Phase::Done;
        } else if (phase_ != Phase::Done && now >= progressDeadline_) {
            fail(phase_ == Phase::WaitHeader ? (batch_.wholeFiles() > 0 ? "no block 0 came" : "no file came")
                                             : "no good block for a minute",
                out);
        } else if (phase_ == Phase::WaitHeader && endSeen_ && now >= retryAt_) {
            // The end's EOT was NAKed and neither it nor a block 0 came again: a sender that sends
            // one EOT and waits for its ACK.
            out += answer(Ack, lastEnd_);
            batch_.batchEnded();
            phase_ = Phase::Done;
        } else if (phase_ != Phase::Done && now >= retryAt_) {
            if (phase_ == Phase::WaitHeader) poll(out);
            else nakGap(out, true);
            retryAt_ = now + RetryEvery;
        }
        return result(now, std::move(out));
    }

    Step abort(TimePoint, const std::string& reason) override {
        std::string out;
        if (phase_ != Phase::Done) fail(reason, out);
        return result({}, std::move(out));
    }

private:
    enum class Phase { WaitHeader, Receiving, Done };

    void take(const Frame& frame, TimePoint now, std::string& out) {
        if (frame.kind == Frame::Kind::Cancel) return fail("the sender cancelled", out);
        if (frame.lead == Soh && frame.number == 1) return fail(NotMegalink, out);
        if (phase_ == Phase::WaitHeader) return waitingHeader(frame, now, out);
        switch (frame.kind) {
        case Frame::Kind::Header:
            // Block 0 again: its ACK was lost.
            if (frame.number == 0 && expected_ == 1) out += answer(Ack, 0);
            return;
        case Frame::Kind::Data: return dataBlock(frame, now, out);
        case Frame::Kind::End: return endOfFile(now, out);
        default: return nakGap(out, false);
        }
    }

    void waitingHeader(const Frame& frame, TimePoint now, std::string& out) {
        if (frame.kind == Frame::Kind::End) {
            // The end of the batch, where the next block 0 would come: NAKed once and ACKed
            // when it comes again, each time as the first byte after the poll, so that EOT
            // bytes made by noise end nothing.
            if (!firstAfterPoll_) return;
            out += answer(endSeen_ ? Ack : Nak, lastEnd_);
            if (endSeen_) phase_ = Phase::Done;
            if (endSeen_) batch_.batchEnded();
            endSeen_ = true;
            answered_ = false;  // the EOT again must be the first byte after this NAK
            retryAt_ = now + RetryEvery;
            return;
        }
        if (frame.kind != Frame::Kind::Header || frame.number != 0) return;
        endSeen_ = false;
        const sealink::Header header = sealink::parseHeaderData(frame.data);
        if (header.name.empty()) return fail("block 0 carries no name", out);
        if (!batch_.begin(header)) return fail("the file " + header.name + " was refused", out);
        phase_ = Phase::Receiving;
        size_ = header.size;
        got_ = 0;
        expected_ = 1;
        lastBlock_ = static_cast<std::int64_t>((size_ + BlockData - 1) / BlockData);
        forward(now);
        out += answer(Ack, 0);
    }

    void dataBlock(const Frame& frame, TimePoint now, std::string& out) {
        const auto wanted = static_cast<std::uint8_t>(expected_ & 0xFF);
        if (frame.number != wanted) {
            // One it has (the sender went back too far): the last one it has answers it.
            if (static_cast<std::uint8_t>(wanted - 1 - frame.number) < 128) {
                out += answer(Ack, static_cast<std::uint8_t>(wanted - 1));
                return;
            }
            return nakGap(out, false);
        }
        if (expected_ > lastBlock_) return fail("blocks past the announced size", out);
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(BlockData, size_ - got_));
        if (!batch_.write(frame.data.data(), count)) return fail("the file could not be written", out);
        got_ += count;
        ++expected_;
        forward(now);
        out += answer(Ack, wanted);
    }

    void endOfFile(TimePoint now, std::string& out) {
        if (expected_ <= lastBlock_) return nakGap(out, false);
        lastEnd_ = static_cast<std::uint8_t>(expected_ & 0xFF);
        out += answer(Ack, lastEnd_);
        batch_.end(true, {});
        phase_ = Phase::WaitHeader;
        waitStart_ = now;
        forward(now);
        poll(out);
    }

    void poll(std::string& out) {
        out += CrcPoll;
        answered_ = false;
    }

    // Asks for the block awaited: once for each gap, or again after a silence.
    void nakGap(std::string& out, bool silence) {
        if (gapNaked_ && !silence) return;
        gapNaked_ = true;
        if (++naks_ > NakLimit) return fail("too many bad blocks", out);
        out += answer(Nak, static_cast<std::uint8_t>(expected_ & 0xFF));
    }

    // A step forward: the retry and give-up waits count from here (bytes that move nothing on
    // restart neither).
    void forward(TimePoint now) {
        retryAt_ = now + RetryEvery;
        gapNaked_ = false;
        naks_ = 0;
        progressDeadline_ = now + ProgressWait;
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
        TimePoint wake = std::min(retryAt_, progressDeadline_);
        if (phase_ == Phase::WaitHeader && batch_.wholeFiles() > 0) wake = std::min(wake, waitStart_ + NextFileWait);
        step.wakeAt = std::max(wake, now + 1ms);
        return step;
    }

    link::ReceivingBatch batch_;
    FrameReader reader_;
    Phase phase_ = Phase::WaitHeader;
    std::uint64_t size_ = 0;
    std::uint64_t got_ = 0;
    std::int64_t expected_ = 1;  // the data block awaited
    std::int64_t lastBlock_ = 0;
    std::uint8_t lastEnd_ = 0;  // the number the last file's EOT took
    bool endSeen_ = false;      // an EOT came where block 0 was awaited
    bool answered_ = true;      // a byte came since the last poll or NAK of an EOT
    bool firstAfterPoll_ = false;
    bool gapNaked_ = false;
    int naks_ = 0;
    TimePoint waitStart_{};  // when the wait for the next block 0 began
    TimePoint retryAt_{};
    TimePoint progressDeadline_{};
};

}  // namespace

std::unique_ptr<Engine> makeMegalinkReceiver(FileSink& sink) { return std::make_unique<MegalinkReceiver>(sink); }

}  // namespace drivers::protocols
