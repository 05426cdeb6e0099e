// The B Plus terminal's download. See bplus.h.
#include "protocols/bplus.h"

#include <algorithm>
#include <string>
#include <vector>

namespace drivers::protocols {
namespace {

using namespace std::chrono_literals;
using bplus::Event;

// The host goes on within this while it sends: a quiet line this long counts as an error. Once
// the parameters are settled, the time a window of packets takes on the line comes on top: a
// line may hand its bytes over in lumps (a modem's frames, a network), and a host that lost an
// ACK waits for its window to leave before it asks.
constexpr auto CharacterTimeout = 10s;
// A terminal started for a download waits this long for the host's ENQ.
constexpr auto EnquiryWait = 60s;
// No packet taken for this long (counted from the first ENQ, then from each packet taken) ends
// the transfer, whatever else the host sends; or for four windows' time on the line, if that
// is longer: the window that was lost, the host's wait, the window again.
constexpr auto StallLimit = 120s;
// The speed the waits are reckoned at when BAUD= gave none.
constexpr unsigned AssumedSpeed = 2400;
// The blocks asked for take about this long on the line at its speed.
constexpr auto BlockTime = 10s;
constexpr unsigned MaxErrors = 10;
constexpr unsigned MaxEnquiries = 30;

// The answer to the host's ENQ: DLE '+' '+' says B Plus, DLE '0' the first sequence number.
constexpr char PlusAnswer[] = {bplus::Dle, '+', '+', bplus::Dle, '0'};

// The host's words in a failure packet, as one short line of plain characters.
std::string hostWords(std::string_view text) {
    std::string words;
    for (const char c : text.substr(0, 60)) words += (c >= 0x20 && c < 0x7F) ? c : '_';
    return words;
}

/// Receives one file from a B Plus (or plain B) host under the name the host gives.
class BplusReceiver : public Engine {
public:
    BplusReceiver(FileSink& sink, std::optional<unsigned> bitsPerSecond) : sink_(sink), bitsPerSecond_(bitsPerSecond) {}
    Step start(TimePoint now) override;
    Step received(std::string_view bytes, TimePoint now) override;
    Step tick(TimePoint now) override;
    Step abort(TimePoint now, const std::string& reason) override;

private:
    enum class Phase {
        Terminal,     // waiting for the host's ENQ
        Ready,        // answered it; the first packet starts the protocol
        Protocol,     // packets come, each answered
        AwaitPlusAck  // our '+' packet is out, its ACK not yet in
    };
    bool stalled(TimePoint now, Step& step);
    void take(const bplus::Event& event, TimePoint now, Step& step);
    void takePacket(const bplus::Event& event, TimePoint now, Step& step);
    void process(const bplus::Event& event, TimePoint now, Step& step);
    void processTransfer(const std::string& data, Step& step);
    void answerParameters(const std::string& data, Step& step);
    void acknowledge(char seq, Step& step);
    void plusAcknowledged();
    void fail(Step& step, const std::string& reason, std::optional<char> code);
    void succeed(Step& step);
    void countError(Step& step, const std::string& reason);
    void arm(Step& step);
    std::chrono::nanoseconds windowTime() const;

    FileSink& sink_;
    std::optional<unsigned> bitsPerSecond_;
    bplus::Reader reader_;
    Phase phase_ = Phase::Terminal;
    bplus::Session session_;  // what our own packets use
    std::optional<bplus::Session> negotiated_;
    char lastSeq_ = '0';  // the last packet taken
    std::string plusPacket_;
    char plusSeq_ = '0';
    bool fileOpen_ = false;
    bool finished_ = false;
    unsigned errors_ = 0;     // in a row, since the last packet taken
    unsigned enquiries_ = 0;  // ENQs since the last packet taken
    TimePoint silenceAt_{};   // the line quiet until then counts as an error
    TimePoint stallAt_{};     // no packet taken until then ends the transfer
};

}  // namespace

bplus::TransportParameters bplusTerminalOffer(std::optional<unsigned> bitsPerSecond) {
    bplus::TransportParameters offer;
    offer.windowSend = 0;
    offer.windowReceive = 2;
    // In units of 128 bytes: 256 at 300 bit/s, 1024 at 1200, 2048 from 2400 up.
    const std::uint64_t carried = bitsPerSecond ? std::uint64_t{*bitsPerSecond} / 10 * BlockTime.count() : UINT64_MAX;
    offer.blockSize = 16;
    while (offer.blockSize > 1 && std::uint64_t{offer.blockSize} * 128 > carried) offer.blockSize /= 2;
    offer.checkMethod = 1;
    offer.quoteLevel = 1;
    offer.quoteSet = bplus::QuoteSet::defaults();
    return offer;
}

Step BplusReceiver::start(TimePoint now) {
    stallAt_ = now + EnquiryWait;
    silenceAt_ = now + CharacterTimeout;
    Step step;
    arm(step);
    return step;
}

Step BplusReceiver::received(std::string_view bytes, TimePoint now) {
    if (finished_) return finishedStep(false, {});
    Step step;
    if (stalled(now, step)) return step;
    silenceAt_ = now + CharacterTimeout + windowTime();
    std::vector<Event> events;
    reader_.feed(bytes, events);
    for (const Event& event : events) {
        if (finished_) break;
        take(event, now, step);
    }
    arm(step);
    return step;
}

Step BplusReceiver::tick(TimePoint now) {
    if (finished_) return finishedStep(false, {});
    Step step;
    if (now >= stallAt_) {
        fail(step,
            phase_ == Phase::Terminal ? "no ENQ came from the host" : "the host sent nothing that could be taken", 'E');
        return step;
    }
    if (now >= silenceAt_) {
        silenceAt_ = now + CharacterTimeout + windowTime();
        if (phase_ != Phase::Terminal) countError(step, "the host fell silent");
        if (!finished_ && phase_ == Phase::AwaitPlusAck) step.toLine += plusPacket_;
    }
    arm(step);
    return step;
}

Step BplusReceiver::abort(TimePoint, const std::string& reason) {
    if (finished_) return finishedStep(false, {});
    Step step;
    fail(step, reason, 'A');
    return step;
}

bool BplusReceiver::stalled(TimePoint now, Step& step) {
    if (now < stallAt_) return false;
    fail(step, phase_ == Phase::Terminal ? "no ENQ came from the host" : "the host sent nothing that could be taken",
        'E');
    return true;
}

void BplusReceiver::take(const Event& event, TimePoint now, Step& step) {
    switch (event.kind) {
    case Event::Kind::Enq:
        if (++enquiries_ > MaxEnquiries) return fail(step, "the host asks again and again and sends nothing", 'E');
        if (phase_ == Phase::Terminal || phase_ == Phase::Ready) {
            // A new session: its first packet is '1', with the checksum and the default quote set.
            // Only the first ENQ starts the wait for a packet: ENQs alone move nothing forward.
            step.toLine.append(PlusAnswer, sizeof PlusAnswer);
            if (phase_ == Phase::Terminal) stallAt_ = now + StallLimit;
            phase_ = Phase::Ready;
            lastSeq_ = '0';
            reader_.use({});
            session_ = {};
        } else {
            step.toLine += {bplus::Dle, lastSeq_};
        }
        return;
    case Event::Kind::Nak:
        if (phase_ == Phase::AwaitPlusAck)
            step.toLine += plusPacket_, countError(step, "the host refused our parameters");
        return;
    case Event::Kind::Control:
        if (phase_ == Phase::AwaitPlusAck && event.control == plusSeq_) plusAcknowledged();
        return;
    case Event::Kind::BadPacket:
        if (phase_ == Phase::Terminal) return;
        step.toLine += bplus::Nak;
        return countError(step, "packets failed their checks");
    case Event::Kind::Packet: return takePacket(event, now, step);
    }
}

void BplusReceiver::takePacket(const Event& event, TimePoint now, Step& step) {
    if (event.type == 'F') {
        // A failure ends the transfer whatever its number.
        acknowledge(event.seq, step);
        return fail(step, "the host ended the transfer: " + hostWords(event.data), std::nullopt);
    }
    if (phase_ == Phase::AwaitPlusAck) {
        if (event.seq == lastSeq_)
            return step.toLine += plusPacket_, countError(step, "the host missed our parameters");
        if (event.seq != bplus::nextSeq(plusSeq_)) return countError(step, "a packet out of its order");
        plusAcknowledged();  // the host goes on only once it has our parameters
    }
    phase_ = phase_ == Phase::Terminal ? Phase::Ready : phase_;
    const int ahead = (event.seq - bplus::nextSeq(lastSeq_) + 10) % 10;
    if (ahead == 0) {
        lastSeq_ = event.seq;
        errors_ = enquiries_ = 0;
        stallAt_ = now + std::max<std::chrono::nanoseconds>(StallLimit, 4 * windowTime());
        if (phase_ == Phase::Ready) phase_ = Phase::Protocol;
        return process(event, now, step);
    }
    // One of the last packets again (its ACK was lost): acknowledged again, not taken again.
    if (ahead >= 10 - static_cast<int>(session_.receiveWindow)) return acknowledge(event.seq, step);
    step.toLine += bplus::Nak;
}

void BplusReceiver::process(const Event& event, TimePoint, Step& step) {
    if (event.type == '+' && !fileOpen_) return answerParameters(event.data, step);
    if (event.type == 'T') return processTransfer(event.data, step);
    if (event.type == 'N') {
        if (!fileOpen_) return fail(step, "the host sent data before the file's name", 'E');
        if (!sink_.write(event.data.data(), event.data.size())) return fail(step, "the file could not be written", 'I');
        return acknowledge(event.seq, step);
    }
    fail(step, std::string("the host sent a packet of type ") + hostWords({&event.type, 1}) + " in a download", 'N');
}

void BplusReceiver::processTransfer(const std::string& data, Step& step) {
    const char what = data.empty() ? '\0' : data[0];
    if (what == 'D' && !fileOpen_) {
        // TD, the data type (A: text, B: binary; the bytes are stored as they come either
        // way), the name.
        if (data.size() < 3) return fail(step, "the host named no file", 'E');
        if (!sink_.begin(data.substr(2), std::nullopt)) return fail(step, "the file was refused", 'E');
        fileOpen_ = true;
        return acknowledge(lastSeq_, step);
    }
    if (what == 'C' && fileOpen_) return acknowledge(lastSeq_, step), succeed(step);
    // File information is not asked for in our parameters; a host that sends it anyway is
    // answered and its packet not used.
    if (what == 'I' && fileOpen_) return acknowledge(lastSeq_, step);
    if (what == 'U') return fail(step, "the host asked for an upload; this end only receives", 'N');
    fail(step, "the host sent a file transfer packet out of place", 'N');
}

void BplusReceiver::answerParameters(const std::string& data, Step& step) {
    const bplus::TransportParameters offer = bplusTerminalOffer(bitsPerSecond_);
    negotiated_ = bplus::negotiate(offer, bplus::TransportParameters::decoded(data));
    // Our '+' packet numbers on from the host's and answers it; the checksum and every
    // control character quoted, as for the host's, since nothing is settled yet.
    plusSeq_ = bplus::nextSeq(lastSeq_);
    plusPacket_ = bplus::packet(plusSeq_, '+', offer.encoded(), bplus::CheckMethod::Checksum, bplus::QuoteSet::all());
    step.toLine += plusPacket_;
    phase_ = Phase::AwaitPlusAck;
    reader_.useFrom(bplus::nextSeq(plusSeq_), {negotiated_->checkMethod, negotiated_->quoteSet});
}

void BplusReceiver::plusAcknowledged() {
    session_ = *negotiated_;
    lastSeq_ = plusSeq_;
    phase_ = Phase::Protocol;
}

void BplusReceiver::acknowledge(char seq, Step& step) { step.toLine += {bplus::Dle, seq}; }

void BplusReceiver::fail(Step& step, const std::string& reason, std::optional<char> code) {
    if (fileOpen_) sink_.end(false, reason);
    fileOpen_ = false;
    if (code && phase_ != Phase::Terminal) {
        const std::string data = *code + reason.substr(0, 60);
        step.toLine += bplus::packet(bplus::nextSeq(lastSeq_), 'F', data, session_.checkMethod, session_.quoteSet);
    }
    finished_ = true;
    step.finish(false, reason);
    step.wakeAt.reset();
}

void BplusReceiver::succeed(Step& step) {
    sink_.end(true, "");
    fileOpen_ = false;
    finished_ = true;
    step.finish(true, "");
    step.wakeAt.reset();
}

void BplusReceiver::countError(Step& step, const std::string& reason) {
    if (++errors_ >= MaxErrors) fail(step, "too many errors: " + reason, 'E');
}

// The line's time for a window of the settled packets, a quarter of their bytes quoted (every
// control character of random data) and their frames and checks; nothing before a packet.
std::chrono::nanoseconds BplusReceiver::windowTime() const {
    if (phase_ == Phase::Terminal || phase_ == Phase::Ready) return {};
    const std::uint64_t bytes = session_.receiveWindow * (session_.blockSize * 5 / 4 + 10);
    return std::chrono::nanoseconds(bytes * 10'000'000'000ULL / bitsPerSecond_.value_or(AssumedSpeed));
}

void BplusReceiver::arm(Step& step) {
    if (!step.finished) step.wakeAt = std::min(silenceAt_, stallAt_);
}

std::unique_ptr<Engine> makeBplusReceiver(FileSink& sink, std::optional<unsigned> bitsPerSecond) {
    return std::make_unique<BplusReceiver>(sink, bitsPerSecond);
}

}  // namespace drivers::protocols
