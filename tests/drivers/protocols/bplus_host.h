// The host's side of a B Plus download, for the tests only: it asks with ENQ, sends its '+'
// packet when the terminal speaks B Plus, takes the terminal's and acknowledges it, then sends
// TD, the file's N packets as far ahead as the window allows and TC. On a NAK or when an ACK
// is late it sends ENQ ENQ and, on the terminal's answer, sends again every packet not yet
// acknowledged. An ACK is late only once the line has had the time to carry every byte the
// host put on it, at the line's speed, and the answer the time to come back: three 1024-byte
// packets take 13 s at 2400 bit/s and 100 s at 300, which no fixed wait fits.
#pragma once

#include <algorithm>
#include <deque>

#include "protocols/bplus_frames.h"
#include "protocols/engine.h"

namespace drivers::protocols::testing {

struct HostSettings {
    bool plus = true;  // false: a plain B host, which sends no '+' packet
    bplus::TransportParameters offer = [] {
        bplus::TransportParameters p;
        p.windowSend = 2, p.windowReceive = 2, p.blockSize = 8, p.checkMethod = 1;
        p.quoteSet = bplus::QuoteSet::fromMasks(std::string("\x14\x00\xD4\x02\x00\x00\x50\x00", 8));
        return p;
    }();
    // How long the host waits for an answer once its last byte has left the line. The line's
    // time for what it sent, at `bitsPerSecond` (ten bits a byte), comes on top; 0: a line
    // that takes no time.
    std::chrono::seconds ackTimeout{10};
    unsigned bitsPerSecond = 0;
    unsigned maxErrors = 10;
};

class BplusHost : public Engine {
public:
    BplusHost(FileSource& source, HostSettings settings) : source_(source), settings_(settings) {}
    bplus::Session session;  // what was settled on

    Step start(TimePoint now) override {
        file_ = source_.next();
        Step step;
        if (!file_) return finish(step, true, "");
        step.toLine = bplus::Enq;
        wait();
        return sent(step, now);
    }
    Step received(std::string_view bytes, TimePoint now) override {
        Step step;
        std::vector<bplus::Event> events;
        reader_.feed(bytes, events);
        for (const bplus::Event& event : events) {
            if (step.finished) break;
            take(event, step);
        }
        return sent(step, now);
    }
    Step tick(TimePoint now) override {
        Step step;
        if (++errors_ > settings_.maxErrors) return finish(step, false, "no answer from the terminal");
        if (stage_ == Stage::Enquire) step.toLine = bplus::Enq;
        if (stage_ == Stage::AwaitPlus) step.toLine = plusPacket_;
        if (stage_ == Stage::Send) step.toLine = {bplus::Enq, bplus::Enq}, resync_ = true;
        wait();
        return sent(step, now);
    }
    Step abort(TimePoint, const std::string& reason) override {
        Step step;
        return finish(step, false, reason);
    }

private:
    enum class Stage { Enquire, AwaitPlus, Send };
    struct Sent {
        char seq;
        std::string bytes;
    };

    void take(const bplus::Event& event, Step& step) {
        using Kind = bplus::Event::Kind;
        if (stage_ == Stage::Enquire && event.kind == Kind::Control) return answered(event.control, step);
        if (event.kind == Kind::Packet) return takePacket(event, step);
        if (stage_ != Stage::Send) return;
        if (event.kind == Kind::Control && event.control == bplus::Wack) wait();
        if (event.kind == Kind::Control && event.control >= '0' && event.control <= '9') {
            acknowledged(event.control, step);
        } else if (event.kind == Kind::Nak && !resync_) {
            ++errors_, resync_ = true;
            step.toLine += {bplus::Enq, bplus::Enq};
        }
    }
    void answered(char control, Step& step) {
        if (control == '+') plusSeen_ = true;
        if (control < '0' || control > '9') return;
        seq_ = control;
        if (!plusSeen_ || !settings_.plus) return sendFile(step);
        stage_ = Stage::AwaitPlus;
        seq_ = bplus::nextSeq(seq_);
        plusPacket_ =
            bplus::packet(seq_, '+', settings_.offer.encoded(), bplus::CheckMethod::Checksum, bplus::QuoteSet::all());
        step.toLine += plusPacket_;
        wait();
    }
    void takePacket(const bplus::Event& event, Step& step) {
        if (event.type == 'F') {
            step.toLine += {bplus::Dle, event.seq};
            finish(step, false, "the terminal failed: " + event.data);
        } else if (event.type == '+' && stage_ != Stage::Enquire) {
            step.toLine += {bplus::Dle, event.seq};
            if (stage_ != Stage::AwaitPlus || event.seq != bplus::nextSeq(seq_)) return;
            session = bplus::negotiate(settings_.offer, bplus::TransportParameters::decoded(event.data));
            seq_ = event.seq;
            reader_.use({session.checkMethod, session.quoteSet});
            sendFile(step);
        }
    }
    void sendFile(Step& step) {
        stage_ = Stage::Send;
        errors_ = 0;
        fill(step);
        wait();
    }
    void acknowledged(char seq, Step& step) {
        const auto found = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.seq == seq; });
        const bool known = found != sent_.end();
        if (known) sent_.erase(sent_.begin(), found + 1), errors_ = 0;
        if (!known && !resync_) return;
        if (resync_) {
            for (const Sent& s : sent_) step.toLine += s.bytes;
            resync_ = false;
        }
        fill(step);
        if (sent_.empty() && closed_) return (void)finish(step, true, "");
        wait();
    }
    // Sends new packets while the window has room.
    void fill(Step& step) {
        while (!closed_ && sent_.size() < session.sendWindow) {
            std::string data;
            char type = 'N';
            if (!named_) {
                data = "DB" + file_->name, type = 'T', named_ = true;
            } else if (offset_ < file_->size) {
                data.resize(std::min<std::uint64_t>(session.blockSize, file_->size - offset_));
                data.resize(source_.read(offset_, data.data(), data.size()));
                offset_ += data.size();
            } else {
                data = "C", type = 'T', closed_ = true;
            }
            seq_ = bplus::nextSeq(seq_);
            sent_.push_back({seq_, bplus::packet(seq_, type, data, session.checkMethod, session.quoteSet)});
            step.toLine += sent_.back().bytes;
        }
    }
    // The answer to what goes out now is awaited from when its last byte has left.
    void wait() { restart_ = true; }
    // What `step` puts on the line keeps it busy that much longer; the wait for an answer that
    // was asked for begins after it.
    Step& sent(Step& step, TimePoint now) {
        if (step.finished) return step;
        lineFreeAt_ = std::max(lineFreeAt_, now);
        if (settings_.bitsPerSecond != 0)
            lineFreeAt_ += std::chrono::nanoseconds(10'000'000'000LL / settings_.bitsPerSecond) *
                           static_cast<long>(step.toLine.size());
        if (restart_) deadline_ = lineFreeAt_ + settings_.ackTimeout;
        restart_ = false;
        step.wakeAt = deadline_;
        return step;
    }
    Step& finish(Step& step, bool whole, const std::string& reason) {
        if (file_) source_.end(whole, reason);
        file_.reset();
        step.finished = true, step.succeeded = whole, step.failure = reason, step.wakeAt.reset();
        return step;
    }

    FileSource& source_;
    HostSettings settings_;
    bplus::Reader reader_;
    std::optional<OutgoingFile> file_;
    Stage stage_ = Stage::Enquire;
    bool plusSeen_ = false;
    std::string plusPacket_;
    char seq_ = '0';
    std::deque<Sent> sent_;
    bool named_ = false;
    bool closed_ = false;
    bool resync_ = false;
    std::uint64_t offset_ = 0;
    unsigned errors_ = 0;
    TimePoint deadline_{};
    TimePoint lineFreeAt_{};  // when the last byte put on the line has left
    bool restart_ = false;
};

}  // namespace drivers::protocols::testing
