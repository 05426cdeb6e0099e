// Punter C1's receiver (punter.h): asks for each block, checks it and says GOO or BAD; the
// size of each block comes in the block before it.
#include <algorithm>

#include "protocols/punter_side.h"

namespace drivers::protocols {
namespace {

using punter::Code;

class Receiver final : public punter::Side {
public:
    Receiver(FileSink& sink, std::string name, PunterTiming timing)
        : Side(timing), sink_(sink), name_(std::move(name)) {}

    Step start(TimePoint now) override {
        if (!sink_.begin(name_, std::nullopt)) {
            finish(false, "cannot store " + name_);
            return tick(now);
        }
        begun_ = true;
        expected_ = punter::TypeBlockSize;
        progress(now, timing_.startTries);
        answer(Code::Goo);
        return tick(now);
    }

private:
    enum class State { AwaitAck, ReadBlock, CloseAwaitAck, CloseAwaitSyn, CloseAwaitAsk };
    // The longest a block may take, in answer times: 255 bytes at 50 bits per second.
    static constexpr int BlockPeriods = 12;

    void onByte(char byte, TimePoint now) override {
        if (state_ != State::ReadBlock) return Side::onByte(byte, now);
        block_ += byte;
        // The block may take its time, within a bound; its silence may not.
        deadline_ = std::min(now + timing_.answer, blockDeadline_);
        if (punter::codeOf(block_) == Code::Ack) {
            if (miss(now, "the sender did not hear the S/B")) askForBlock(now);
        } else if (block_.size() == expected_) {
            judge(now);
        }
    }

    void onCode(Code code, TimePoint now) override {
        switch (state_) {
        case State::AwaitAck:
            if (code == Code::Ack) askForBlock(now);
            break;
        case State::CloseAwaitAck:
            if (code == Code::Ack) closeStep(State::CloseAwaitSyn, Code::SendBlock, now);
            break;
        case State::CloseAwaitSyn:
            if (code == Code::Syn) closeStep(State::CloseAwaitAsk, Code::Syn, now);
            if (code == Code::Ack && miss(now, "no SYN from the sender")) say(Code::SendBlock);
            break;
        case State::CloseAwaitAsk:
            if (code == Code::SendBlock) phaseDone(now);
            if (code == Code::Syn && miss(now, "no S/B from the sender")) say(Code::Syn);
            break;
        case State::ReadBlock: break;
        }
    }

    void onTimeout(TimePoint now) override {
        switch (state_) {
        case State::AwaitAck:
            if (miss(now, dataPhase_ || typed_ ? "no ACK from the sender" : "no sender answered")) say(verdict_);
            break;
        case State::ReadBlock:
            if (miss(now, "no block " + std::to_string(number_) + " from the sender")) askForBlock(now);
            break;
        case State::CloseAwaitAck:
            if (miss(now, "no ACK from the sender")) say(Code::Goo);
            break;
        case State::CloseAwaitSyn:
            if (miss(now, "no SYN from the sender")) say(Code::SendBlock);
            break;
        case State::CloseAwaitAsk:
            if (miss(now, "no S/B from the sender")) say(Code::Syn);
            break;
        }
    }

    void answer(Code verdict) {
        verdict_ = verdict;
        state_ = State::AwaitAck;
        say(verdict);
    }

    void askForBlock(TimePoint now) {
        state_ = State::ReadBlock;
        block_.clear();
        say(Code::SendBlock);
        wait(now);
        blockDeadline_ = now + timing_.answer * BlockPeriods;
    }

    void closeStep(State next, Code code, TimePoint now) {
        state_ = next;
        say(code);
        wait(now);
    }

    // A block that checks out is taken once: the same number again is a copy of the block
    // taken last (its GOO was lost), answered but not stored.
    void judge(TimePoint now) {
        const std::optional<punter::Block> block = punter::parseBlock(block_);
        const bool sized = block && (block->final() || block->nextSize >= punter::HeaderSize);
        if (!sized) {
            if (miss(now, "block " + std::to_string(number_) + " arrived bad too often")) answer(Code::Bad);
            return;
        }
        if (last_ && *last_ == block->number) {
            if (miss(now, "the sender keeps sending block " + std::to_string(number_ - 1))) answer(Code::Goo);
            return;
        }
        if (!take(*block)) return;
        last_ = block->number;
        ++number_;
        progress(now, timing_.retries);
        if (!block->final()) {
            expected_ = block->nextSize;
            return answer(Code::Goo);
        }
        state_ = State::CloseAwaitAck;
        say(Code::Goo);
    }

    bool take(const punter::Block& block) {
        if (!dataPhase_) {
            typed_ = true;  // the type only tells PRG from SEQ: the file is stored as it comes
            return true;
        }
        if (!block.payload.empty() && !sink_.write(block.payload.data(), block.payload.size())) {
            giveUp("the file could not be written");
            return false;
        }
        ++dataBlocks_;
        if (block.final()) {
            whole_ = true;
            sink_.end(true, "");
        }
        return true;
    }

    void phaseDone(TimePoint now) {
        if (dataPhase_) return finish(true, "");
        dataPhase_ = true;
        expected_ = punter::FirstDataBlockSize;
        last_.reset();
        number_ = 0;
        progress(now, timing_.retries);
        answer(Code::Goo);
    }

    // Once the last block is stored the file is whole, whatever becomes of the closing; before
    // the first block of its data nothing of it came, whatever ended the transfer.
    void giveUp(const std::string& why) override {
        if (whole_) return finish(true, "");
        if (begun_) sink_.end(false, why);
        const bool local = why == "the file could not be written";
        finish(false, dataBlocks_ == 0 && !local ? "no file came" : why);
    }

    FileSink& sink_;
    const std::string name_;
    State state_ = State::AwaitAck;
    Code verdict_ = Code::Goo;
    std::size_t expected_ = 0;
    std::string block_;
    TimePoint blockDeadline_{};
    std::optional<std::uint16_t> last_;
    std::uint64_t number_ = 0;
    std::uint64_t dataBlocks_ = 0;  // of the data phase, taken
    bool begun_ = false;
    bool typed_ = false;
    bool dataPhase_ = false;
    bool whole_ = false;
};

}  // namespace

std::unique_ptr<Engine> makePunterReceiver(FileSink& sink, std::string name, PunterTiming timing) {
    return std::make_unique<Receiver>(sink, std::move(name), timing);
}

}  // namespace drivers::protocols
