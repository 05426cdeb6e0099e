// The transfer itself: the program started on its private end of the line, the bytes relayed
// both ways, and the program stopped on every way the transfer can end.
#include "run/transfer_run.h"

#include <sys/wait.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/printable.h"
#include "line/line.h"
#include "results/transfer_results.h"
#include "run/engine_run.h"
#include "run/program.h"
#include "run/relay.h"
#include "run/signal_watch.h"

namespace drivers {
namespace {

int fail(const TransferSettings& settings, const std::string& message, int status = TransferFailed) {
    std::fprintf(stderr, "%s: %s\n", settings.driverName.c_str(), printable(message).c_str());
    return status;
}

std::string signalName(int signalNumber) {
    const char* abbreviation = sigabbrev_np(signalNumber);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signalNumber);
}

// The results, as the relay sees them.
class ResultsWatcher : public RelayWatcher {
public:
    explicit ResultsWatcher(TransferResults& results) : results_(results) {}
    pollfd watched() const override { return results_.messagesSlot(); }
    std::optional<std::chrono::steady_clock::time_point> deadline() const override { return results_.nextUpdate(); }
    void afterWait(short events) override { results_.afterWait(events); }
    void moved(std::size_t toLine, std::size_t fromLine) override { results_.moved(toLine, fromLine); }
    ProgressMark progress() const override { return results_.progress(); }

private:
    TransferResults& results_;
};

// The status and the verdict on the transfer as a whole, once the relay has ended: a program
// still running is stopped first.
int settle(const RelayOutcome& outcome, Relay& relay, Program& program, const TransferPlan& plan,
    const SignalWatch& signals, TransferVerdict& transfer) {
    int status = TransferDone;
    switch (outcome.kind) {
    case RelayOutcome::Stopped:
        stopProgram(relay, program, plan.stopSignal, plan.stopGrace, signals);
        status = StoppedBySignal + outcome.stopSignal;
        transfer.failure = "stopped by " + signalName(outcome.stopSignal);
        break;
    case RelayOutcome::Failed:
        stopProgram(relay, program, plan.stopSignal, plan.stopGrace, signals);
        status = TransferFailed;
        transfer.lineLost = true;
        transfer.failure = outcome.failure;
        break;
    case RelayOutcome::ProgramEnded:
        relay.sendWhatIsLeft(signals);
        if (!program.succeeded()) {
            status = TransferFailed;
            transfer.failure = "the transfer failed: " + programEnding(plan.program, program.waitStatus());
        }
        break;
    }
    // A program that ended with 0, by itself or while it was being stopped, saw its batch end.
    transfer.programSucceeded = program.succeeded();
    return status;
}

// The status once the transfer has ended with `status`: whatever the program or the engine
// said, it is 0 only when every file arrived whole; and once every file has, whatever the line
// or the caller does afterwards (a hang-up, a missing goodbye, a stop signal) changes nothing.
int concludedStatus(int status, TransferVerdict transfer, TransferResults& results, const TransferSettings& settings) {
    // Whatever the program made of a full disk (rz aborts), the disk is the reason.
    if (!transfer.programSucceeded)
        if (std::string full = results.fullDiskReason(); !full.empty()) transfer.failure = std::move(full);
    const std::string notWhole = results.finish(transfer);
    if (status != TransferDone && notWhole.empty() && results.transferWhole()) return TransferDone;
    if (status != TransferDone) return fail(settings, transfer.failure, status);
    if (!notWhole.empty()) return fail(settings, notWhole);
    return TransferDone;
}

// Relays until the program ends and settles the transfer; returns the driver's status.
int relayAndSettle(Line& line, ProgramSide& side, Program& program, TransferResults& results, const TransferPlan& plan,
    const TransferSettings& settings, const SignalWatch& signals) {
    TelnetCodec* telnet = line.telnet ? &*line.telnet : nullptr;
    ResultsWatcher watcher{results};
    Relay relay{line.get(), side.driverSide.get(), telnet, watcher};
    const RelayLimits limits{settings.line.text, settings.lineTimeoutSeconds, plan.program, line.quietSince, false};
    const RelayOutcome outcome = relayUntilProgramEnds(relay, program, limits, signals);
    TransferVerdict transfer;
    const int status = settle(outcome, relay, program, plan, signals, transfer);
    return concludedStatus(status, transfer, results, settings);
}

// Runs the plan's engine on the line and settles the transfer; returns the driver's status.
int runEngineAndSettle(Line& line, TransferResults& results, const TransferPlan& plan, const TransferSettings& settings,
    const SignalWatch& signals) {
    const std::unique_ptr<protocols::Engine> engine = plan.engine(results.engineSource(), results.engineSink());
    ResultsWatcher watcher{results};
    const RelayLimits limits{
        settings.line.text, settings.lineTimeoutSeconds, settings.driverName, line.quietSince, false};
    const EngineOutcome outcome = runEngine(line, *engine, watcher, limits, signals);
    TransferVerdict transfer;
    int status = TransferDone;
    if (outcome.relay.kind == RelayOutcome::Stopped) {
        status = StoppedBySignal + outcome.relay.stopSignal;
        transfer.failure = "stopped by " + signalName(outcome.relay.stopSignal);
    } else if (outcome.relay.kind == RelayOutcome::Failed) {
        status = TransferFailed;
        transfer.lineLost = true;
        transfer.failure = outcome.relay.failure;
    } else if (!outcome.succeeded) {
        status = TransferFailed;
        transfer.failure = "the transfer failed: " + outcome.failure;
    }
    transfer.programSucceeded = outcome.succeeded;
    return concludedStatus(status, transfer, results, settings);
}

}  // namespace

int runTransfer(const TransferPlan& plan, const TransferSettings& settings) {
    TransferResults results(plan, settings.driverName);
    if (std::string problem = results.prepare(); !problem.empty()) return fail(settings, problem);
    // From here on every file of the request gets its DSZLOG line, even when none of it moved.
    const auto failBeforeStart = [&](const std::string& problem, int status = TransferFailed) {
        results.finishUnbegun(problem);
        return fail(settings, problem, status);
    };
    // A file the protocol cannot carry would fail only at its 32-bit wrap, minutes later.
    if (std::string problem = results.sizeRefusal(); !problem.empty()) return failBeforeStart(problem);
    const SignalWatch signals;
    Line line;
    if (std::string problem = line.open(settings.line, plan.speed, settings.lineTimeoutSeconds); !problem.empty())
        return failBeforeStart(problem);
    if (plan.engine) {
        results.programStarted();
        return runEngineAndSettle(line, results, plan, settings, signals);
    }
    ProgramSide side = makeProgramSide(plan.lineHandOver);
    if (!side.error.empty()) return failBeforeStart(side.error);
    Program program;
    if (const int error = program.start(programWords(plan), plan.lineHandOver, side.programSide.get(),
            results.messagesDescriptor(), results.programFolder(), signals);
        error != 0) {
        return failBeforeStart("cannot run " + plan.program + ": " + std::strerror(error),
            error == ENOENT ? ProgramNotFound : ProgramNotRunnable);
    }
    results.programStarted();
    if (plan.lineHandOver == LineHandOver::StandardStreams) side.programSide.reset();
    return relayAndSettle(line, side, program, results, plan, settings, signals);
}

}  // namespace drivers
