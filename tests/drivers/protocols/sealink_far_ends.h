// Far ends of the tests' own for SEAlink and the protocols that meet SEAlink peers, written
// from the descriptions and from what SEA's own code was measured to do, apart from the
// drivers' engines: a plain XMODEM-CRC receiver, SEA's receiver (every EOT NAKed once, ACKed
// when it comes again) and a sender whose batch ends as SEA's does or as others' do.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "protocols/sealink_frames.h"
#include "protocols/simulated_line.h"

namespace drivers::protocols::testing {

using namespace std::chrono_literals;
using sealink::answer;
using sealink::blockIsSound;
using sealink::buildBlock;
using sealink::Check;
using sealink::Header;
using sealink::headerData;
using sealink::parseHeaderData;
using namespace ascii;

// A plain XMODEM-CRC receiver, as lrzsz's "rz --xmodem --with-crc" behaves: 'C' until the
// first block, bare ACK and NAK bytes, the previous block ACKed again, EOT ACKed.
class PlainXmodemCrcReceiver : public Engine {
public:
    Step start(TimePoint now) override { return {"C", now + 3s, false, false, {}}; }
    Step received(std::string_view bytes, TimePoint now) override {
        Step step{{}, now + 10s, false, false, {}};
        for (const char byte : bytes) {
            if (frame_.empty() && byte == Eot) return {std::string(1, Ack), {}, true, true, {}};
            if (frame_.empty() && byte != Soh) continue;
            frame_ += byte;
            if (frame_.size() < 133) continue;
            const auto number = static_cast<std::uint8_t>(frame_[1]);
            const bool sound = blockIsSound(frame_, Check::Crc);
            if (sound && number == expected_) data += frame_.substr(3, 128);
            if (sound && number == expected_) ++expected_;
            step.toLine +=
                sound && (number == expected_ || static_cast<std::uint8_t>(number + 1) == expected_) ? Ack : Nak;
            frame_.clear();
            started_ = true;
        }
        return step;
    }
    Step tick(TimePoint now) override {
        if (++polls_ > 10) return {{}, {}, true, false, "no sender"};
        return {started_ ? std::string(1, Nak) : "C", now + (started_ ? 10s : 3s), false, false, {}};
    }
    Step abort(TimePoint, const std::string&) override { return {{}, {}, true, false, "aborted"}; }
    std::string data;

private:
    std::string frame_;
    std::uint8_t expected_ = 1;
    bool started_ = false;
    int polls_ = 0;
};

// SEA's own receiver, as it was measured: it NAKs
// every EOT once and ACKs it when it comes again, the end of the batch included, and fails with
// "Fatal timeout" when the EOT does not come again.
class SeaReceiver : public Engine {
public:
    Step start(TimePoint now) override { return step(now, "C"); }
    Step received(std::string_view bytes, TimePoint now) override {
        std::string out;
        for (const char byte : bytes) {
            if (frame_.empty() && byte == Eot) {
                out += eot(now);
                if (done_) break;
                continue;
            }
            if (frame_.empty() && byte != Soh) continue;
            frame_ += byte;
            if (frame_.size() < 133) continue;
            const std::string block = std::move(frame_);
            frame_.clear();
            if (!blockIsSound(block, Check::Crc)) continue;
            const auto number = static_cast<std::uint8_t>(block[1]);
            if (!open_ && number == 0) {
                const Header header = parseHeaderData(block.substr(3, 128));
                files.push_back({header.name, {}});
                size_ = header.size;
                open_ = true;
                expected_ = 1;
                eotNaked_ = false;
                out += answer(Ack, 0);
                heardAt_ = now;
            } else if (open_ && number == expected_) {
                files.back().bytes += block.substr(3, 128);
                ++expected_;
                out += answer(Ack, number);
                heardAt_ = now;
            }
        }
        return step(now, out);
    }
    Step tick(TimePoint now) override {
        if (now - heardAt_ >= 10s) {
            done_ = true;
            failure_ = eotNaked_ ? "Fatal timeout" : "Too many errors";
        }
        return step(now, {});
    }
    Step abort(TimePoint, const std::string&) override { return {{}, {}, true, false, "aborted"}; }
    std::vector<MemorySource::File> files;

private:
    std::string eot(TimePoint now) {
        heardAt_ = now;
        const std::uint8_t number = open_ ? expected_ : 0;
        if (!eotNaked_) {
            eotNaked_ = true;
            return answer(Nak, number);
        }
        eotNaked_ = false;
        if (!open_) {
            done_ = true;
            return answer(Ack, 0);
        }
        files.back().bytes.resize(std::min<std::size_t>(size_, files.back().bytes.size()));
        open_ = false;
        return answer(Ack, number) + "C";
    }
    Step step(TimePoint now, std::string out) {
        Step result;
        result.toLine = std::move(out);
        if (done_) result.finish(failure_.empty(), failure_);
        else result.wakeAt = std::max(heardAt_ + 10s, now + 1ms);
        return result;
    }
    std::string frame_;
    bool open_ = false;
    bool eotNaked_ = false;
    bool done_ = false;
    std::uint32_t size_ = 0;
    std::uint8_t expected_ = 1;
    TimePoint heardAt_{};
    std::string failure_;
};

// SEA's sender and the others that were measured: every file's block 0, once it is ACKed its blocks
// (streamed, as in Overdrive) and its EOT, sent again on a NAK; then the end of the batch.
class SeaSender : public Engine {
public:
    enum class End {
        Repeats,      // EOT, again on every NAK until one is ACKed (SEA's own)
        Once,         // one EOT, then it waits for the ACK
        NoMarker,     // nothing after the last file: it is done
        AbortsSecond  // Overdrive; the second file broken off with CANs
    };
    SeaSender(std::vector<MemorySource::File> files, End end) : files_(std::move(files)), end_(end) {}
    Step start(TimePoint now) override {
        heardAt_ = now;
        return step(now, {});
    }
    Step received(std::string_view bytes, TimePoint now) override {
        std::string out;
        heard_ += bytes;
        // Answers: ACK, NAK or 'C', each perhaps followed by a number and its complement.
        while (!heard_.empty() && !done_) {
            const char kind = heard_[0];
            if (kind != Ack && kind != Nak && kind != 'C') {
                heard_.erase(0, 1);
                continue;
            }
            if (heard_.size() < 3) break;
            const bool numbered = (static_cast<std::uint8_t>(heard_[1]) ^ static_cast<std::uint8_t>(heard_[2])) == 0xFF;
            heard_.erase(0, numbered ? 3 : 1);
            out += answered(kind == Ack, numbered, now);
        }
        return step(now, out);
    }
    Step tick(TimePoint now) override {
        // A bare 'C' poll may stand alone at the end of what came.
        if (heard_ == "C") {
            heard_.clear();
            return step(now, answered(false, false, now));
        }
        if (now - heardAt_ >= 10s) finish(false, "Fatal timeout");
        return step(now, {});
    }
    Step abort(TimePoint, const std::string&) override { return {{}, {}, true, false, "aborted"}; }
    int eotsAtTheEnd = 0;

private:
    std::string answered(bool ack, bool numbered, TimePoint now) {
        heardAt_ = now;
        switch (phase_) {
        case Phase::WaitPoll:
            if (ack || numbered) return {};
            if (next_ == files_.size()) {
                if (end_ == End::NoMarker) {
                    finish(true, {});
                    return {};
                }
                phase_ = Phase::End;
                ++eotsAtTheEnd;
                return std::string(1, Eot);
            }
            phase_ = Phase::WaitZero;
            return buildBlock(0,
                headerData({static_cast<std::uint32_t>(files_[next_].bytes.size()), 0, files_[next_].name, "SEA",
                    end_ == End::AbortsSecond, false, false}),
                Check::Crc);
        case Phase::WaitZero: {
            if (!ack) return {};
            const std::string& bytes = files_[next_].bytes;
            std::string out;
            std::uint8_t number = 1;
            for (std::size_t at = 0; at < bytes.size(); at += 128, ++number) {
                if (end_ == End::AbortsSecond && next_ == 1 && number == 4) {
                    finish(false, "aborted");
                    return out + std::string(8, Can);
                }
                out += buildBlock(number, std::string_view(bytes).substr(at, 128), Check::Crc);
            }
            phase_ = Phase::WaitEot;
            return out + Eot;
        }
        case Phase::WaitEot:
            if (!ack) return std::string(1, Eot);
            ++next_;
            phase_ = Phase::WaitPoll;
            return {};
        case Phase::End:
            if (ack) {
                finish(true, {});
                return {};
            }
            if (end_ == End::Once) return {};
            if (++eotsAtTheEnd > 10) finish(false, "Too many errors");
            return std::string(1, Eot);
        }
        return {};
    }
    void finish(bool whole, const std::string& why) {
        done_ = true;
        whole_ = whole;
        failure_ = why;
    }
    Step step(TimePoint now, std::string out) {
        Step result;
        result.toLine = std::move(out);
        if (done_) result.finish(whole_, failure_);
        else result.wakeAt = std::max(std::min(heardAt_ + 10s, now + 50ms), now + 1ms);
        return result;
    }
    enum class Phase { WaitPoll, WaitZero, WaitEot, End };
    std::vector<MemorySource::File> files_;
    End end_;
    Phase phase_ = Phase::WaitPoll;
    std::size_t next_ = 0;
    std::string heard_;
    bool done_ = false;
    bool whole_ = false;
    std::string failure_;
    TimePoint heardAt_{};
};

}  // namespace drivers::protocols::testing
