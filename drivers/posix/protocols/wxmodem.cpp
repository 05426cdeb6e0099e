// WXmodem's sender and receiver (wxmodem.h).
#include "protocols/wxmodem.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace drivers::protocols {

using namespace wxmodem;

namespace {

// ACK or NAK with the low two bits of a block's number.
std::string answerFor(char kind, std::uint8_t sequence) { return {kind, static_cast<char>(sequence & 3)}; }

std::string cancel() { return cancelSequence(CancelLength); }

std::string stalled() { return "nothing moved on for " + std::to_string(StallLimit.count()) + " seconds"; }

/// Sends the source's first file.
class WxmodemSender : public Engine {
public:
    WxmodemSender(FileSource& source, std::size_t window) : source_(source), windowSize_(window) {}
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class State { WaitingForStart, Sending, EndSent, Done };
    void take(char byte, TimePoint now, Step& step);
    void answered(char kind, unsigned bits, TimePoint now, Step& step);
    bool acknowledged(unsigned bits, TimePoint now);
    bool refused(unsigned bits, TimePoint now, Step& step);
    void noise(Step& step);
    void strayAnswer(Step& step);
    void pump(TimePoint now, Step& step);
    bool readBlock(Step& step);
    void setback(Step& step, const std::string& why);
    void finish(Step& step, bool whole, const std::string& reason);
    Step answer(Step step) const;

    FileSource& source_;
    std::size_t windowSize_;
    State state_ = State::WaitingForStart;
    std::deque<std::string> window_;  // the packets not yet acknowledged, oldest first
    std::uint8_t base_ = 1;           // the number of the oldest
    std::size_t nextToSend_ = 0;      // in window_
    std::size_t sent_ = 0;            // of window_, those sent at least once
    std::uint64_t offset_ = 0;
    bool endOfData_ = false;
    char pending_ = 0;                // ACK or NAK waiting for its number
    bool pendingAfterNoise_ = false;  // ... and noise came just before it
    bool lastWasNoise_ = false;
    bool noiseSeen_ = false;  // since the receiver's W: a bare ACK no longer ends the file
    std::size_t noise_ = 0;   // bytes that were no answer, since the window last moved
    unsigned strayAnswers_ = 0;
    bool lastWasCan_ = false;
    std::optional<TimePoint> deadline_;     // for an answer
    std::optional<TimePoint> pausedUntil_;  // after an X-Off
    TimePoint stallAt_{};
    unsigned retries_ = 0;
};

/// Receives one file into the sink, under the name it is given.
class WxmodemReceiver : public Engine {
public:
    WxmodemReceiver(FileSink& sink, std::string name) : sink_(sink), name_(std::move(name)) {}
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    void take(const wxmodem::Found& found, TimePoint now, Step& step);
    void packet(const wxmodem::Found& found, TimePoint now, Step& step);
    void reject(Step& step, bool again);
    void fruitless(Step& step, const std::string& why);
    void finish(Step& step, bool whole, const std::string& reason);
    Step answer(Step step) const;

    FileSink& sink_;
    std::string name_;
    wxmodem::PacketReader reader_;
    bool started_ = false;  // a packet has come
    bool finished_ = false;
    std::uint8_t expected_ = 1;
    std::uint64_t blocks_ = 0;  // received whole
    bool nakSent_ = false;      // for the expected block, since it last came bad
    unsigned tries_ = 0;        // Ws sent, or timeouts in a row
    unsigned fruitless_ = 0;
    TimePoint deadline_{};
    TimePoint stallAt_{};
};

}  // namespace

Step WxmodemSender::start(TimePoint now) {
    Step step;
    if (!source_.next()) {
        state_ = State::Done;
        step.finish(false, "no file to send");
        return step;
    }
    deadline_ = now + StartWait;
    stallAt_ = now + StallLimit;
    return answer(std::move(step));
}

Step WxmodemSender::received(std::string_view bytes, TimePoint now) {
    Step step;
    for (const char byte : bytes) {
        if (state_ == State::Done) break;
        take(byte, now, step);
    }
    if (state_ != State::Done && now >= stallAt_) finish(step, false, stalled());
    pump(now, step);
    return answer(std::move(step));
}

// What a receiver sends is its W, ACK or NAK each with a block's two bits, X-On and X-Off, and
// CAN CAN: every other byte is noise. An answer counts only when it names a block that went out
// and noise did not come just before it; an ACK amid noise is the noise's.
void WxmodemSender::take(char byte, TimePoint now, Step& step) {
    const bool secondCan = byte == Can && lastWasCan_;
    lastWasCan_ = byte == Can && !secondCan;
    if (secondCan) return finish(step, false, "the receiver cancelled");
    if (byte == Xoff || byte == Xon) {
        // Flow control, wherever it comes, even between an ACK and its number.
        if (byte == Xoff && state_ != State::WaitingForStart) pausedUntil_ = now + XoffWait;
        if (byte == Xon) pausedUntil_.reset();
        return;
    }
    if (state_ == State::WaitingForStart) {
        if (byte != Start) return;  // a C or NAK asks for plain XMODEM, which is not served here
        state_ = State::Sending;
        deadline_.reset();
        return;
    }
    if (pending_ != 0) {
        const char kind = pending_;
        pending_ = 0;
        if (byte >= 0 && byte <= 3) {
            const bool afterNoise = pendingAfterNoise_;
            lastWasNoise_ = false;
            if (afterNoise) return strayAnswer(step);
            return answered(kind, static_cast<unsigned>(byte), now, step);
        }
        noise(step);  // an ACK or NAK without its number
        if (state_ == State::Done) return;
    }
    if (byte == Ack || byte == Nak) {
        if (byte == Ack && state_ == State::EndSent && !noiseSeen_ && !lastWasNoise_) {
            // On a line that has been clean, the EOT's ACK needs no number: some receivers send
            // none. Amid noise it must name the last block.
            return finish(step, true, "");
        }
        pending_ = byte;
        pendingAfterNoise_ = lastWasNoise_;
        return;
    }
    if (byte == Start || byte == Can) return;  // the receiver's W again, or half a cancel
    noise(step);
}

void WxmodemSender::noise(Step& step) {
    lastWasNoise_ = true;
    noiseSeen_ = true;
    if (++noise_ > MaxNoise) finish(step, false, "noise instead of answers");
}

void WxmodemSender::strayAnswer(Step& step) {
    if (++strayAnswers_ > MaxStrayAnswers) {
        finish(step, false, std::to_string(MaxStrayAnswers + 1) + " answers that name no block sent");
    }
}

void WxmodemSender::answered(char kind, unsigned bits, TimePoint now, Step& step) {
    if (state_ == State::EndSent) {
        const unsigned last = static_cast<std::uint8_t>(base_ - 1) & 3u;
        if (kind == Ack && bits == last) return finish(step, true, "");
        if (kind == Ack) return strayAnswer(step);
        setback(step, "the receiver refused the end of the file");
        if (state_ == State::Done) return;
        step.toLine += Eot;
        deadline_ = now + Timeout;
        return;
    }
    const bool named = kind == Ack ? acknowledged(bits, now) : refused(bits, now, step);
    if (!named && state_ != State::Done) strayAnswer(step);
}

bool WxmodemSender::acknowledged(unsigned bits, TimePoint now) {
    // With at most four blocks out, two bits name one of them; an ACK covers those before it.
    // Only a block sent can be acknowledged.
    for (std::size_t i = 0; i < sent_; ++i) {
        if (((base_ + i) & 3) != bits) continue;
        window_.erase(window_.begin(), window_.begin() + static_cast<long>(i + 1));
        base_ = static_cast<std::uint8_t>(base_ + i + 1);
        nextToSend_ = nextToSend_ > i + 1 ? nextToSend_ - (i + 1) : 0;
        sent_ -= i + 1;
        retries_ = 0;
        noise_ = 0;
        strayAnswers_ = 0;
        stallAt_ = now + StallLimit;
        deadline_.reset();
        return true;
    }
    return false;
}

bool WxmodemSender::refused(unsigned bits, TimePoint now, Step& step) {
    for (std::size_t i = 0; i < sent_; ++i) {
        if (((base_ + i) & 3) != bits) continue;
        setback(step, "the receiver refused block " + std::to_string(base_ + i));
        nextToSend_ = i;
        deadline_.reset();
        return true;
    }
    // A NAK for the block after the last one sent: the receiver has them all, its ACK was lost.
    if (sent_ > 0 && ((base_ + sent_) & 3) == bits) return acknowledged((base_ + sent_ - 1) & 3, now);
    return false;
}

void WxmodemSender::pump(TimePoint now, Step& step) {
    if (state_ != State::Sending) return;
    if (pausedUntil_ && now < *pausedUntil_) return;
    pausedUntil_.reset();
    for (;;) {
        if (nextToSend_ < window_.size()) {
            step.toLine += window_[nextToSend_++];
            sent_ = std::max(sent_, nextToSend_);
        } else if (window_.size() < windowSize_ && !endOfData_) {
            if (!readBlock(step)) return;
        } else {
            break;
        }
    }
    if (window_.empty()) {
        state_ = State::EndSent;
        step.toLine += Eot;
        deadline_ = now + Timeout;
    } else if (!deadline_) {
        // The window is closed, or the file is out: the wait for an answer begins.
        deadline_ = now + Timeout;
    }
}

bool WxmodemSender::readBlock(Step& step) {
    char block[BlockSize];
    const std::size_t count = readFully(source_, offset_, block, BlockSize);
    if (source_.failed()) {
        finish(step, false, "the file could not be read");
        return false;
    }
    offset_ += count;
    if (count < BlockSize) endOfData_ = true;
    if (count > 0) window_.push_back(buildPacket(static_cast<std::uint8_t>(base_ + window_.size()), {block, count}));
    return true;
}

Step WxmodemSender::tick(TimePoint now) {
    Step step;
    if (pausedUntil_ && now >= *pausedUntil_) pausedUntil_.reset();  // no X-On came: go on
    if (state_ != State::Done && now >= stallAt_) {
        finish(step, false, stalled());
    } else if (deadline_ && now >= *deadline_) {
        deadline_.reset();
        if (state_ == State::WaitingForStart) {
            finish(step, false, "the receiver never asked for WXmodem");
        } else if (state_ == State::EndSent) {
            setback(step, "the end of the file was never acknowledged");
            if (state_ != State::Done) step.toLine += Eot, deadline_ = now + Timeout;
        } else if (state_ == State::Sending) {
            // The last block sent goes again, as if it had been refused.
            setback(step, "no answer from the receiver");
            nextToSend_ = window_.size() - 1;
        }
    }
    pump(now, step);
    return answer(std::move(step));
}

Step WxmodemSender::abort(TimePoint, const std::string& reason) {
    if (state_ == State::Done) return finishedStep(false, {});
    Step step;
    finish(step, false, reason);
    return step;
}

void WxmodemSender::setback(Step& step, const std::string& why) {
    if (++retries_ >= MaxRetries) finish(step, false, why + ", " + std::to_string(MaxRetries) + " times in a row");
}

void WxmodemSender::finish(Step& step, bool whole, const std::string& reason) {
    if (state_ == State::Done) return;
    state_ = State::Done;
    if (!whole && reason != "the receiver cancelled") step.toLine += cancel();
    source_.end(whole, reason);
    step.finish(whole, reason);
}

Step WxmodemSender::answer(Step step) const {
    if (step.finished) return step;
    step.wakeAt = deadline_;
    if (pausedUntil_ && (!step.wakeAt || *pausedUntil_ < *step.wakeAt)) step.wakeAt = pausedUntil_;
    if (!step.wakeAt || stallAt_ < *step.wakeAt) step.wakeAt = stallAt_;
    return step;
}

Step WxmodemReceiver::start(TimePoint now) {
    Step step;
    if (!sink_.begin(name_, std::nullopt)) {
        finished_ = true;
        step.toLine = cancel();
        step.finish(false, "the file could not be created");
        return step;
    }
    step.toLine = std::string(1, Start);
    tries_ = 1;
    deadline_ = now + StartInterval;
    stallAt_ = now + StallLimit;
    return answer(std::move(step));
}

// The waits run from when a block was asked for (its predecessor acknowledged, or the last
// timeout's NAK): bytes that bring no new block never push them out.
Step WxmodemReceiver::received(std::string_view bytes, TimePoint now) {
    Step step;
    for (const char byte : bytes) {
        if (finished_) break;
        take(reader_.take(byte), now, step);
    }
    if (!finished_ && reader_.strayBytes() > MaxStray) {
        // Noise long enough to have held a packet: asked for again, as after a bad one.
        reader_.resetStray();
        if (started_) reject(step, true), fruitless(step, "noise instead of packets");
    }
    if (!finished_ && now >= stallAt_) finish(step, false, stalled());
    return answer(std::move(step));
}

void WxmodemReceiver::take(const Found& found, TimePoint now, Step& step) {
    if (found.kind == Found::Nothing) return;
    if (!started_ && found.kind != Found::Cancel && found.kind != Found::EndOfFile) {
        // The first packet ends the Ws; from here the timeouts count.
        started_ = true;
        tries_ = 0;
        deadline_ = now + Timeout;
    }
    switch (found.kind) {
    case Found::Nothing: return;
    case Found::Cancel: return finish(step, false, "the sender cancelled");
    case Found::EndOfFile:
        // No size travels: an EOT before any block would make an empty file of one noise byte.
        if (blocks_ == 0) return finish(step, false, "an end of file before any block");
        step.toLine += answerFor(Ack, static_cast<std::uint8_t>(expected_ - 1));
        return finish(step, true, "");
    case Found::Broken:
        reader_.resetStray();
        reject(step, false);
        return fruitless(step, "broken packets");
    case Found::Packet: return packet(found, now, step);
    }
}

void WxmodemReceiver::packet(const Found& found, TimePoint now, Step& step) {
    if (!found.good) {
        reject(step, found.numbered && found.sequence == expected_);
        return fruitless(step, "bad packets");
    }
    const auto ahead = static_cast<std::uint8_t>(found.sequence - expected_);
    if (ahead == 0) {
        if (!sink_.write(found.data.data(), found.data.size()))
            return finish(step, false, "the file could not be written");
        ++blocks_;
        ++expected_;
        nakSent_ = false;
        fruitless_ = 0;
        tries_ = 0;
        deadline_ = now + Timeout;
        stallAt_ = now + StallLimit;
        step.toLine += answerFor(Ack, found.sequence);
    } else if (ahead < Window) {
        // Sent before the sender saw the NAK of the expected one: dropped.
        reject(step, false);
        fruitless(step, "packets after a lost one");
    } else if (256u - ahead <= std::min<std::uint64_t>(blocks_, Window)) {
        // One of the last blocks again: acknowledged again, so that the window moves on.
        step.toLine += answerFor(Ack, found.sequence);
        fruitless(step, "repeated packets");
    } else {
        finish(step, false, "block " + std::to_string(found.sequence) + " came out of sequence");
    }
}

void WxmodemReceiver::reject(Step& step, bool again) {
    if (nakSent_ && !again) return;
    step.toLine += answerFor(Nak, expected_);
    nakSent_ = true;
}

void WxmodemReceiver::fruitless(Step& step, const std::string& why) {
    if (++fruitless_ >= MaxFruitless) finish(step, false, why + ", " + std::to_string(MaxFruitless) + " in a row");
}

Step WxmodemReceiver::tick(TimePoint now) {
    Step step;
    if (finished_) return answer(std::move(step));
    if (now >= stallAt_) {
        finish(step, false, stalled());
        return answer(std::move(step));
    }
    if (now < deadline_) return answer(std::move(step));
    if (!started_) {
        if (tries_ >= StartTries) {
            finish(step, false, "the sender never began");
        } else {
            step.toLine = std::string(1, Start);
            ++tries_;
            deadline_ = now + StartInterval;
        }
    } else if (++tries_ >= MaxRetries) {
        finish(step, false, "the sender went silent");
    } else {
        reject(step, true);
        deadline_ = now + Timeout;
    }
    return answer(std::move(step));
}

Step WxmodemReceiver::abort(TimePoint, const std::string& reason) {
    if (finished_) return finishedStep(false, {});
    Step step;
    finish(step, false, reason);
    return step;
}

void WxmodemReceiver::finish(Step& step, bool whole, const std::string& reason) {
    if (finished_) return;
    finished_ = true;
    if (!whole && reason != "the sender cancelled") step.toLine += cancel();
    sink_.end(whole, reason);
    // Without a single block stored nothing of the file came, whatever ended it.
    step.finish(whole, blocks_ == 0 && reason != "the file could not be written" ? "no file came" : reason);
}

Step WxmodemReceiver::answer(Step step) const {
    if (!step.finished) step.wakeAt = std::min(deadline_, stallAt_);
    return step;
}

std::unique_ptr<Engine> makeWxmodemSender(FileSource& source, std::size_t window) {
    return std::make_unique<WxmodemSender>(source, window);
}

std::unique_ptr<Engine> makeWxmodemReceiver(FileSink& sink, std::string name) {
    return std::make_unique<WxmodemReceiver>(sink, std::move(name));
}

}  // namespace drivers::protocols
