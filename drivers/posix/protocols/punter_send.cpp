// Punter C1's sender (punter.h): the file's type, then its bytes, each block when the receiver
// asks for it.
#include <algorithm>

#include "protocols/punter_side.h"

namespace drivers::protocols {
namespace {

using punter::Code;

class Sender final : public punter::Side {
public:
    Sender(FileSource& source, PunterTiming timing) : Side(timing), source_(source) {}

    Step start(TimePoint now) override {
        const std::optional<OutgoingFile> file = source_.next();
        if (!file) {
            finish(false, "no file to send");
            return tick(now);
        }
        file_ = *file;
        const auto type = static_cast<char>(punter::fileTypeFor(file_.name));
        block_ = punter::buildBlock(punter::FirstDataBlockSize, punter::FinalFlag, std::string_view(&type, 1));
        blockFinal_ = true;
        progress(now, timing_.startTries);
        state_ = State::Opening;
        say(Code::Goo);
        return tick(now);
    }

private:
    enum class State { Opening, AwaitAsk, AwaitVerdict, CloseAwaitAsk, CloseAwaitSyn, Closing, AwaitData };

    void onCode(Code code, TimePoint now) override {
        switch (state_) {
        case State::Opening:
            if (code == Code::Goo) ask(now);
            break;
        case State::AwaitData:
            if (code == Code::Goo) ask(now);
            if (code == Code::Syn) say(Code::SendBlock);  // the receiver missed the closing
            break;
        case State::AwaitAsk:
            if (code == Code::SendBlock) {
                state_ = State::AwaitVerdict;
                send(block_);
                deadline_ = now + timing_.answer * VerdictPeriods;
            }
            if (code == Code::Goo || code == Code::Bad) repeatAck(now);
            break;
        case State::AwaitVerdict: verdict(code, now); break;
        case State::CloseAwaitAsk:
            if (code == Code::SendBlock) closeStep(State::CloseAwaitSyn, Code::Syn, now);
            if (code == Code::Goo) repeatAck(now);
            break;
        case State::CloseAwaitSyn:
            if (code == Code::Syn) {
                closings_ = 1;
                closeStep(State::Closing, Code::SendBlock, now);
                deadline_ = now + timing_.closingGap;
            }
            if (code == Code::SendBlock && miss(now, "no SYN from the receiver")) say(Code::Syn);
            break;
        case State::Closing:
            if (code == Code::Goo && !dataPhase_ && beginData(now)) ask(now);
            if (code == Code::Syn) say(Code::SendBlock);
            break;
        }
    }

    // The receiver repeats its GOO or BAD: it missed the ACK.
    void repeatAck(TimePoint now) {
        if (miss(now, "no S/B from the receiver")) say(Code::Ack);
    }

    void closeStep(State next, Code code, TimePoint now) {
        state_ = next;
        say(code);
        wait(now);
    }

    // The receiver repeats its S/B after a block's silence: the sender, waiting for a verdict,
    // waits longer, so that its own timer does not count that silence twice.
    static constexpr int VerdictPeriods = 3;

    void verdict(Code code, TimePoint now) {
        if (code == Code::SendBlock) {
            if (miss(now, "the receiver keeps asking for block " + std::to_string(number_), VerdictPeriods)) {
                send(block_);
            }
        } else if (code == Code::Bad) {
            if (miss(now, "block " + std::to_string(number_) + " refused too often")) ask(now, false);
        } else if (code == Code::Goo) {
            accepted(now);
        }
    }

    void accepted(TimePoint now) {
        if (blockFinal_) {
            if (dataPhase_) {
                whole_ = true;
                source_.end(true, "");
            }
            progress(now, timing_.retries);
            state_ = State::CloseAwaitAsk;
            say(Code::Ack);
            return;
        }
        ++number_;
        if (!buildDataBlock()) return;
        ask(now);
    }

    // Answers a GOO or BAD with ACK and waits for the S/B.
    void ask(TimePoint now, bool afresh = true) {
        if (afresh) progress(now, timing_.retries);
        state_ = State::AwaitAsk;
        say(Code::Ack);
    }

    void onTimeout(TimePoint now) override {
        switch (state_) {
        case State::Opening:
            if (miss(now, "no receiver answered")) say(Code::Goo);
            break;
        case State::AwaitAsk:
        case State::CloseAwaitAsk:
            if (miss(now, "no S/B from the receiver")) say(Code::Ack);
            break;
        case State::AwaitVerdict: miss(now, "no answer to block " + std::to_string(number_), VerdictPeriods); break;
        case State::CloseAwaitSyn:
            if (miss(now, "no SYN from the receiver")) say(Code::Syn);
            break;
        case State::Closing:
            if (closings_ < 3) {
                ++closings_;
                say(Code::SendBlock);
                deadline_ = now + timing_.closingGap;
            } else if (dataPhase_) {
                finish(true, "");
            } else {
                beginData(now);
            }
            break;
        case State::AwaitData: miss(now, "the receiver did not ask for the file's blocks"); break;
        }
    }

    bool beginData(TimePoint now) {
        dataPhase_ = true;
        number_ = 0;
        state_ = State::AwaitData;
        progress(now, timing_.retries);
        return buildDataBlock();
    }

    // The payload of data block `number` (from 1): its offset and length in the file.
    std::uint64_t offsetOf(std::uint64_t number) const { return (number - 1) * punter::MaxPayload; }
    std::size_t lengthOf(std::uint64_t number) const {
        const std::uint64_t offset = offsetOf(number);
        return offset >= file_.size
                   ? 0
                   : static_cast<std::size_t>(std::min<std::uint64_t>(punter::MaxPayload, file_.size - offset));
    }
    bool isLast(std::uint64_t number) const { return number > 0 && offsetOf(number) + lengthOf(number) >= file_.size; }

    // Block 0 of the data phase carries nothing and announces block 1; block numbers wrap
    // below 0xFF00, so that only the last block has the final flag.
    bool buildDataBlock() {
        char payload[punter::MaxPayload];
        const std::size_t length = number_ == 0 ? 0 : lengthOf(number_);
        if (readFully(source_, offsetOf(number_), payload, length) < length) {
            giveUp(source_.failed() ? "the file could not be read" : "the file ended before its size");
            return false;
        }
        const bool last = isLast(number_);
        blockFinal_ = last;
        const auto index = static_cast<std::uint16_t>(last ? punter::FinalFlag | (number_ & 0xFF) : number_ % 0xFF00);
        const std::size_t next = last ? punter::HeaderSize + length : punter::HeaderSize + lengthOf(number_ + 1);
        block_ = punter::buildBlock(static_cast<std::uint8_t>(next), index, std::string_view(payload, length));
        return true;
    }

    void giveUp(const std::string& why) override {
        if (whole_) return finish(true, "");
        source_.end(false, why);
        finish(false, why);
    }

    FileSource& source_;
    OutgoingFile file_;
    State state_ = State::Opening;
    bool dataPhase_ = false;
    bool whole_ = false;
    bool blockFinal_ = false;
    std::uint64_t number_ = 0;
    unsigned closings_ = 0;
    std::string block_;
};

}  // namespace

std::unique_ptr<Engine> makePunterSender(FileSource& source, PunterTiming timing) {
    return std::make_unique<Sender>(source, timing);
}

}  // namespace drivers::protocols
