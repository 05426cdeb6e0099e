// The transfer itself: a program started on its private end of the line or an engine of the
// drivers' own, run by the one loop, and the status that follows from how it ended.
#include "run/transfer_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/printable.h"
#include "line/line.h"
#include "results/transfer_results.h"
#include "run/engine_far_side.h"
#include "run/program.h"
#include "run/program_far_side.h"
#include "run/signal_watch.h"
#include "run/transfer_loop.h"

namespace drivers {
namespace {

int fail(const TransferSettings& settings, const std::string& message, int status = TransferFailed) {
    say(settings.driverName + ": " + printable(message));
    return status;
}

std::string signalName(int signalNumber) {
    const char* abbreviation = sigabbrev_np(signalNumber);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signalNumber);
}

// The results, as the loop sees them.
class ResultsWatcher : public TransferWatcher {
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

// The status once the loop has ended, and the verdict on the transfer as a whole: whatever the
// program or the engine said, it is 0 only when every file arrived whole; and once every file
// has, whatever the line or the caller does afterwards (a hang-up, a missing goodbye, a stop
// signal) changes nothing.
int concludedStatus(const LoopOutcome& outcome, TransferResults& results, const TransferSettings& settings) {
    TransferVerdict transfer;
    int status = TransferDone;
    switch (outcome.kind) {
    case LoopOutcome::Stopped:
        status = StoppedBySignal + outcome.stopSignal;
        transfer.failure = "stopped by " + signalName(outcome.stopSignal);
        break;
    case LoopOutcome::Failed:
        status = TransferFailed;
        transfer.lineLost = true;
        transfer.failure = outcome.failure;
        break;
    case LoopOutcome::Finished:
        if (!outcome.succeeded) {
            status = TransferFailed;
            transfer.failure = "the transfer failed: " + outcome.failure;
        }
        break;
    }
    transfer.programSucceeded = outcome.succeeded;
    // Whatever the program made of a full disk (rz aborts), the disk is the reason.
    if (!transfer.programSucceeded)
        if (std::string full = results.fullDiskReason(); !full.empty()) transfer.failure = std::move(full);
    const std::string notWhole = results.finish(transfer);
    if (status != TransferDone && notWhole.empty() && results.transferWhole()) return TransferDone;
    if (status != TransferDone) return fail(settings, transfer.failure, status);
    if (!notWhole.empty()) return fail(settings, notWhole);
    return TransferDone;
}

// Runs `side` on the line and settles the transfer; returns the driver's status.
int runAndSettle(
    Line& line, FarSide& side, TransferResults& results, const TransferSettings& settings, const SignalWatch& signals) {
    ResultsWatcher watcher{results};
    const LoopLimits limits{settings.line.text, settings.lineTimeoutSeconds, line.quietSince};
    return concludedStatus(runTransferLoop(line, side, watcher, limits, signals), results, settings);
}

}  // namespace

int runTransfer(const TransferPlan& plan, const TransferSettings& settings) {
    TransferResults results(plan, settings.driverName, settings.dszLog);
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
        const std::unique_ptr<protocols::Engine> engine = plan.engine(results.engineSource(), results.engineSink());
        EngineFarSide side{*engine};
        return runAndSettle(line, side, results, settings, signals);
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
    ProgramFarSide programSide{program, side.driverSide.get(), plan.program, plan.stopSignal, plan.stopGrace, signals};
    if (plan.protocol == LoggedProtocol::Kermit) programSide.filterKermitPackets(!plan.sending);
    return runAndSettle(line, programSide, results, settings, signals);
}

}  // namespace drivers
