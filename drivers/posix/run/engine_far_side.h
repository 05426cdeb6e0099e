// A protocol engine of the drivers' own as the loop's far side: it is given the bytes that
// came and the time, and its answers go to the line (protocols/engine.h).
#pragma once

#include "protocols/engine.h"
#include "run/far_side.h"

namespace drivers {

class EngineFarSide : public FarSide {
public:
    explicit EngineFarSide(protocols::Engine& engine) : engine_(engine) {}

    void start(LineQueue& line, Clock::time_point now) override { take(engine_.start(now), line); }
    pollfd watched(const LineQueue&) const override { return pollfd{-1, 0, 0}; }
    /// An engine whose bytes wait for the line is woken only for the far end's.
    std::optional<Clock::time_point> wakeAt(const LineQueue& line) const override {
        return line.full() ? std::nullopt : last_.wakeAt;
    }
    void afterWait(short, LineQueue& line, Clock::time_point now) override {
        if (!last_.finished && !line.full() && last_.wakeAt && now >= *last_.wakeAt) take(engine_.tick(now), line);
    }
    /// An engine answers what it takes: a far end that floods it and takes nothing is not read
    /// either, so what waits for the line stays near its mark.
    bool takesData(const LineQueue& line) const override { return !last_.finished && !line.full(); }
    void received(std::string_view data, LineQueue& line, Clock::time_point now) override {
        if (!last_.finished) take(engine_.received(data, now), line);
    }
    void lineEnded(LineQueue& line, Clock::time_point now) override { abort("the line hung up", 0, line, now); }
    std::optional<FarSideEnd> ended(Clock::time_point) override {
        if (!last_.finished) return std::nullopt;
        return FarSideEnd{last_.succeeded, last_.failure, false};
    }
    void abort(const std::string& reason, int, LineQueue& line, Clock::time_point now) override {
        if (last_.finished) return;
        take(engine_.abort(now, reason), line);
        last_.finish(false, reason);  // whatever it answered, it is over
    }
    std::optional<Clock::time_point> stoppedBy() const override { return std::nullopt; }
    void kill() override {}
    bool mayStillSay(Clock::time_point) const override { return false; }
    bool streaming() const override { return last_.streaming; }
    bool wantsLine() const override { return !last_.finished && last_.moreToSend; }
    void lineReady(LineQueue& line, Clock::time_point now) override {
        if (wantsLine()) take(engine_.lineReady(now), line);
    }

private:
    void take(protocols::Step step, LineQueue& line) {
        line.send(step.toLine);
        step.toLine.clear();
        last_ = std::move(step);
    }

    protocols::Engine& engine_;
    protocols::Step last_;
};

}  // namespace drivers
