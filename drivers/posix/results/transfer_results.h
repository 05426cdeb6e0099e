// The results of one run, from before the program starts to after it has ended: the working
// folder and the pipe the program's messages come through, the progress shown meanwhile, and at
// the end each file's verdict (verdicts.h), the received files stored, the summary lines and
// the DSZLOG lines. A transfer counts as done only when every file of the request was sent
// whole or stored whole. What differs between sz and rz, kermit and an engine is its kind's
// (transfer_kind.h), picked once from the plan; the rest is the same for every kind.
#pragma once

#include <poll.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/descriptor.h"
#include "base/transfer_plan.h"
#include "results/progress_line.h"
#include "results/transfer_kind.h"
#include "results/verdicts.h"

namespace drivers {

/// The results of one run, from before the program starts to after it has ended.
class TransferResults {
public:
    using Clock = std::chrono::steady_clock;
    /// `driverName` begins every line it writes; `dszLog` (empty: none) gets a line per file.
    TransferResults(const TransferPlan& plan, std::string driverName, std::string dszLog);

    /// Before the line is touched: checks and notes the files to send (each a regular file
    /// that can be read), makes the working folder and the pipe the program's messages come
    /// through. Returns an empty string, or what went wrong.
    std::string prepare();
    /// After prepare: why the files cannot be sent with the plan's protocol, or an empty string.
    std::string sizeRefusal() const { return tooBigToSend(record_.sentFiles, record_.plan.protocol); }

    /// For the program: the folder to work in (empty: the driver's own) and the descriptor its
    /// messages go to (its standard error; kermit's standard output as well).
    const std::string& programFolder() const { return programFolder_; }
    int messagesDescriptor() const { return messagesWrite_.get(); }
    /// Once the program runs: the driver lets go of the pipe's writing end.
    void programStarted();
    /// For a protocol engine of the drivers' own instead of a program (after prepare): where a
    /// sender takes its files from, where a receiver puts them; the other is null.
    protocols::FileSource* engineSource() { return kind_->engineSource(); }
    protocols::FileSink* engineSink() { return kind_->engineSink(); }

    /// While the transfer runs: the pipe to watch, when the next progress line is due, what to
    /// do after each wait, and the bytes passed to and from the line.
    pollfd messagesSlot() const;
    std::optional<Clock::time_point> nextUpdate() const;
    void afterWait(short messagesEvents);
    void moved(std::size_t toLine, std::size_t fromLine) {
        record_.toLine += toLine;
        if (toLine > 0 || fromLine > 0) display_.noteChange();
    }

    /// How far the files have come: those begun and ended, and the bytes of the one under way.
    ProgressMark progress() const;

    /// A receive that failed onto a disk that is full: "cannot write NAME: No space left on
    /// device" for the file under way, whichever end wrote it; else an empty string.
    std::string fullDiskReason();

    /// After the program has ended: judges every file, stores the whole received ones, writes
    /// the summary lines and the DSZLOG lines. Returns an empty string when every file of the
    /// request arrived whole and the log was written, else the one-line reason.
    std::string finish(const TransferVerdict& transfer);
    /// After finish(): every file of the transfer went whole and the log was written. A send
    /// knows its files; a receive counts as whole when the batch came to its end (the program
    /// ended with 0, or lrzsz said so) and every file that began was stored whole.
    bool transferWhole() const { return transferWhole_; }
    /// When the transfer never began (the line or the program failed first): DSZLOG's lines,
    /// each file failed, and no summary lines beside the one reason the driver gives.
    void finishUnbegun(const std::string& reason);

private:
    std::string checkFilesToSend();
    std::string makeWorkingFolder();
    void readMessages();
    void noteChangedFiles();
    std::string judgeStoreAndReport(const TransferVerdict& transfer, bool summaries);
    void storeIfWhole(FileOutcome& outcome) const;
    std::string resultText(const FileOutcome& outcome) const;
    std::string notWholeReason(
        std::size_t files, std::size_t failed, const std::string& logProblem, const TransferVerdict& transfer) const;

    const std::string driverName_;
    const std::string dszLog_;
    TransferRecord record_;
    const std::unique_ptr<TransferKind> kind_;  // picked from the plan, once
    std::string programFolder_;
    Descriptor messagesRead_;
    Descriptor messagesWrite_;
    struct Snapshot {
        std::int64_t size;
        std::int64_t modifiedSeconds;
        std::int64_t modifiedNanoseconds;
    };
    std::vector<std::optional<Snapshot>> before_;  // each file to send, as it was
    ProgressDisplay display_;
    bool transferWhole_ = false;
};

}  // namespace drivers
