// What differs between the kinds of transfer the results follow: sz and rz (their verbose
// lines), kermit (its transaction log and its folder) and a protocol engine of the drivers' own
// (what its source and sink saw), each one way or the other. One kind is picked when the
// results are made, from the plan; the results (transfer_results.h) keep what every kind
// shares: the files to send, the program's messages, the store, the summary and DSZLOG lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/printable.h"
#include "base/transfer_plan.h"
#include "protocols/engine.h"
#include "results/program_report.h"
#include "results/progress_line.h"
#include "results/verdicts.h"
#include "results/working_folder.h"

namespace drivers {

/// What the results hold for every kind, and what a kind reads and adds to.
struct TransferRecord {
    using Clock = std::chrono::steady_clock;
    explicit TransferRecord(const TransferPlan& plan) : plan(plan) {}
    double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - started).count(); }
    /// The size of a file in the working folder, for the verdicts.
    SizeOnDisk sizeOnDisk() const {
        return [this](const std::string& name) { return folder.sizeOf(name); };
    }

    const TransferPlan& plan;
    const Clock::time_point started = Clock::now();
    WorkingFolder folder;             // made when the kind works in one
    LrzszReport programSaid;          // the program's messages, as lrzsz's lines read
    std::vector<SentFile> sentFiles;  // the files to send, as they were before the transfer
    std::uint64_t toLine = 0;         // bytes passed on to the line
};

/// Where a kind's working folder goes.
enum class FolderPlace {
    None,           // none: it works where the driver runs (a sender that reads the files there)
    NearReceiving,  // hidden in the receiving folder, so that storing stays on one file system
    Temporary,      // in the temporary folder only
};

/// A receive's file being written, as far as it is known (an empty name: none is).
struct FileBeingWritten {
    PrintableName name;
    std::optional<std::uint64_t> size;  // as the sender announced it
};

class TransferKind {
public:
    virtual ~TransferKind() = default;

    virtual FolderPlace folderPlace() const = 0;
    /// After the files to send are checked and the working folder made: what else the kind
    /// needs before the line is touched. Returns an empty string, or what went wrong.
    virtual std::string prepare(TransferRecord&) { return {}; }
    /// An engine's: where a sender takes its files from, where a receiver puts them.
    virtual protocols::FileSource* engineSource() { return nullptr; }
    virtual protocols::FileSink* engineSink() { return nullptr; }

    /// After the program said more or the loop waited: notes when each file began.
    virtual void noteFilesBegun(const TransferRecord&) {}
    /// The file under way, for the progress line.
    virtual std::optional<FileProgress> fileUnderWay(const TransferRecord& record) const = 0;
    /// How far the files have come, for the line timeout: it moves only when file data does.
    virtual ProgressMark progress(const TransferRecord& record) const = 0;
    /// A receive's file being written, for the full-disk reason; a send writes none.
    virtual FileBeingWritten fileBeingWritten(const TransferRecord&) const { return {}; }

    /// Once the transfer has ended: the verdict on each file.
    virtual std::vector<FileOutcome> judge(TransferRecord& record, const TransferVerdict& transfer) = 0;
    /// Whether the kind's own evidence says a receive's batch came to its end (beside the
    /// program's status 0).
    virtual bool saysBatchEnded(const TransferRecord&) const { return false; }
};

/// The kind the plan names: an engine when it has one, else kermit or lrzsz; sending or
/// receiving as the plan does.
std::unique_ptr<TransferKind> makeTransferKind(const TransferPlan& plan);

/// Each family's two kinds, for makeTransferKind.
std::unique_ptr<TransferKind> makeLrzszKind(bool sending, bool fileFigures);
std::unique_ptr<TransferKind> makeKermitKind(bool sending);
std::unique_ptr<TransferKind> makeEngineKind(bool sending);

/// What lrzsz's lines (or a program's words read as them) say of the files begun and ended.
ProgressMark reportedProgress(const LrzszReport& report);
/// The last file the program's lines named, when it named one.
std::optional<FileBeingWritten> lastReported(const LrzszReport& report);

}  // namespace drivers
