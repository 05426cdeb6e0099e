// What Punter C1's sender and receiver share (punter_send.cpp, punter_receive.cpp): codes
// found in the incoming bytes move them on, a deadline that passes is a miss, and too many
// misses in a row end the transfer.
#pragma once

#include <string>

#include "protocols/punter.h"
#include "protocols/punter_frames.h"

namespace drivers::protocols::punter {

class Side : public Engine {
public:
    Step received(std::string_view bytes, TimePoint now) override {
        for (const char byte : bytes) {
            if (done_) break;
            onByte(byte, now);
        }
        return tick(now);
    }
    Step tick(TimePoint now) override {
        if (!done_ && stallAt_ <= now) {
            giveUp("nothing moved on for " + std::to_string(timing_.stall.count() / 1000) + " seconds");
        } else if (!done_ && deadline_ <= now) {
            onTimeout(now);
        }
        std::string out = std::move(out_);
        out_.clear();
        if (done_) return finishedStep(succeeded_, failure_, std::move(out));
        Step step;
        step.toLine = std::move(out);
        step.wakeAt = std::min(deadline_, stallAt_);
        return step;
    }
    Step abort(TimePoint now, const std::string& reason) override {
        if (!done_) giveUp(reason);
        return tick(now);
    }

protected:
    explicit Side(PunterTiming timing) : timing_(timing) {}

    virtual void onCode(Code code, TimePoint now) = 0;
    virtual void onTimeout(TimePoint now) = 0;
    /// Ends the transfer after `why`; the file's fate is the side's to tell.
    virtual void giveUp(const std::string& why) = 0;
    virtual void onByte(char byte, TimePoint now) {
        if (const auto code = watch_.push(byte)) onCode(*code, now);
    }

    void say(Code code) { send(punter::codeText(code)); }
    void send(std::string_view bytes) {
        out_ += bytes;
        watch_.clear();  // only what comes after it answers it
    }
    /// Progress: the misses start again from none, with `limit` allowed, and the bound on the
    /// whole wait from now. Only a block taken or accepted (or a phase begun) is progress.
    void progress(TimePoint now, unsigned limit) {
        misses_ = 0;
        limit_ = limit;
        stallAt_ = now + timing_.stall;
        wait(now);
    }
    void wait(TimePoint now) { deadline_ = now + timing_.answer; }
    /// Counts a miss and waits `periods` answer times for the next; false (the transfer given
    /// up) when it is one too many.
    bool miss(TimePoint now, const std::string& why, int periods = 1) {
        deadline_ = now + timing_.answer * periods;
        if (++misses_ <= limit_) return true;
        giveUp(why);
        return false;
    }
    void finish(bool succeeded, std::string failure) {
        done_ = true;
        succeeded_ = succeeded;
        failure_ = std::move(failure);
    }

    const PunterTiming timing_;
    TimePoint deadline_{};
    TimePoint stallAt_ = TimePoint::max();

private:
    punter::CodeWatch watch_;
    std::string out_;
    unsigned misses_ = 0;
    unsigned limit_ = 0;
    bool done_ = false;
    bool succeeded_ = false;
    std::string failure_;
};

}  // namespace drivers::protocols::punter
