// Judging each file of a transfer, storing the received ones, and the lines that report them.
#include "results/transfer_results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "base/messages.h"
#include "base/printable.h"
#include "results/dsz_log.h"

namespace drivers {
namespace {

std::string absolutePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return name;
    std::string path = here;
    std::string rest = name;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    return path + (path == "/" ? "" : "/") + rest;
}

}  // namespace

TransferResults::TransferResults(const TransferPlan& plan, std::string driverName, std::string dszLog)
    : driverName_(std::move(driverName)), dszLog_(std::move(dszLog)), record_(plan), kind_(makeTransferKind(plan)) {}

std::string TransferResults::prepare() {
    if (std::string problem = checkFilesToSend(); !problem.empty()) return problem;
    if (std::string problem = makeWorkingFolder(); !problem.empty()) return problem;
    if (std::string problem = kind_->prepare(record_); !problem.empty()) return problem;
    int messages[2];
    if (pipe2(messages, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
    messagesRead_.reset(messages[0]);
    messagesWrite_.reset(messages[1]);
    setNonBlocking(messagesRead_.get());
    return {};
}

std::string TransferResults::checkFilesToSend() {
    for (const std::string& name : record_.plan.filesToSend) {
        struct stat status {};
        if (stat(name.c_str(), &status) != 0) return "cannot read " + name + ": " + std::strerror(errno);
        if (!S_ISREG(status.st_mode)) return name + " is not a file";
        if (access(name.c_str(), R_OK) != 0) return "cannot read " + name + ": " + std::strerror(errno);
        record_.sentFiles.emplace_back(name, absolutePath(name), static_cast<std::uint64_t>(status.st_size));
        before_.push_back(Snapshot{status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec});
    }
    return {};
}

std::string TransferResults::makeWorkingFolder() {
    const FolderPlace place = kind_->folderPlace();
    if (place == FolderPlace::None) return {};
    const std::string problem =
        record_.folder.make(place == FolderPlace::NearReceiving ? record_.plan.receiveFolder : std::string());
    for (const std::string& removed : record_.folder.leftovers())
        say(driverName_ + ": removed " + printable(removed) + ", the working folder of a run that is gone");
    if (!problem.empty()) return problem;
    programFolder_ = record_.folder.incoming();
    return {};
}

void TransferResults::programStarted() { messagesWrite_.reset(); }

pollfd TransferResults::messagesSlot() const { return pollfd{messagesRead_.get(), POLLIN, 0}; }

std::optional<TransferResults::Clock::time_point> TransferResults::nextUpdate() const { return display_.nextShowing(); }

void TransferResults::readMessages() {
    char buffer[4096];
    ssize_t got;
    while (messagesRead_.isOpen() && (got = read(messagesRead_.get(), buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) messagesRead_.reset();
            kind_->noteFilesBegun(record_);
            return;
        }
        // kermit says little in batch mode, and nothing this reads; its words are kept for
        // the reason all the same.
        record_.programSaid.take(std::string_view(buffer, static_cast<std::size_t>(got)), record_.secondsSinceStart());
        display_.noteChange();
    }
    messagesRead_.reset();  // the program and all it started have let go
    kind_->noteFilesBegun(record_);
}

ProgressMark TransferResults::progress() const { return kind_->progress(record_); }

std::string TransferResults::fullDiskReason() {
    if (record_.plan.sending) return {};
    readMessages();
    const FileBeingWritten file = kind_->fileBeingWritten(record_);
    // rz aborts on a full disk and takes its part of the file with it: a file bigger than all
    // the room there is did not fit either.
    const std::string& folder = record_.folder.incoming();
    struct statvfs disk {};
    const bool measured = statvfs(folder.c_str(), &disk) == 0;
    const std::uint64_t room = measured ? static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize : 0;
    const bool full =
        record_.programSaid.saidDiskFull() || (measured && (room == 0 || (file.size && *file.size > room)));
    if (!full) return {};
    return "cannot write " + (file.name.empty() ? folder : file.name.text()) + ": " + std::strerror(ENOSPC);
}

void TransferResults::afterWait(short messagesEvents) {
    if (messagesEvents != 0) readMessages();
    kind_->noteFilesBegun(record_);  // an engine's files begin between waits
    const auto now = Clock::now();
    if (const std::optional<Clock::time_point> due = display_.nextShowing(); !due || now < *due) return;
    display_.show(kind_->fileUnderWay(record_), now);
}

std::string TransferResults::finish(const TransferVerdict& transfer) { return judgeStoreAndReport(transfer, true); }

void TransferResults::finishUnbegun(const std::string& reason) {
    judgeStoreAndReport(TransferVerdict{false, reason}, false);
}

void TransferResults::noteChangedFiles() {
    for (std::size_t i = 0; i < record_.sentFiles.size(); ++i) {
        struct stat status {};
        const bool same = stat(record_.sentFiles[i].name.c_str(), &status) == 0 && before_[i] &&
                          before_[i]->size == status.st_size && before_[i]->modifiedSeconds == status.st_mtim.tv_sec &&
                          before_[i]->modifiedNanoseconds == status.st_mtim.tv_nsec;
        record_.sentFiles[i].changed = !same;
    }
}

std::string TransferResults::judgeStoreAndReport(const TransferVerdict& transfer, bool summaries) {
    readMessages();
    record_.programSaid.finish(record_.secondsSinceStart());
    noteChangedFiles();
    std::vector<FileOutcome> outcomes = kind_->judge(record_, transfer);

    std::size_t failed = 0;
    std::vector<std::string> logLines;
    for (FileOutcome& outcome : outcomes) {
        storeIfWhole(outcome);
        if (outcome.verdict != FileVerdict::Whole) ++failed;
        if (summaries)
            display_.summary(
                summaryText(driverName_, outcome.name, outcome.bytes, outcome.seconds, resultText(outcome)));
        logLines.push_back(dszLogLine(dszLogEntryOf(outcome, record_.plan)));
    }
    const std::string logProblem = dszLog_.empty() ? std::string() : appendToDszLog(dszLog_, logLines);
    const bool batchEnded = record_.plan.sending ? outcomes.size() == record_.sentFiles.size()
                                                 : transfer.programSucceeded || kind_->saysBatchEnded(record_);
    transferWhole_ = !outcomes.empty() && failed == 0 && logProblem.empty() && batchEnded;
    return notWholeReason(outcomes.size(), failed, logProblem, transfer);
}

void TransferResults::storeIfWhole(FileOutcome& outcome) const {
    if (record_.plan.sending || outcome.verdict != FileVerdict::Whole) return;
    const WorkingFolder::Stored stored =
        record_.folder.store(outcome.workingName, outcome.name, record_.plan.receiveFolder);
    if (stored.error.empty()) {
        outcome.storedAs = stored.shown;
    } else {
        outcome.verdict = FileVerdict::Failed;
        outcome.reason = stored.error;
    }
}

std::string TransferResults::resultText(const FileOutcome& outcome) const {
    if (outcome.verdict != FileVerdict::Whole) return "failed: " + outcome.reason;
    return record_.plan.sending ? "sent" : "stored as " + outcome.storedAs.text();
}

std::string TransferResults::notWholeReason(
    std::size_t files, std::size_t failed, const std::string& logProblem, const TransferVerdict& transfer) const {
    if (failed > 0) {
        const std::string whole = record_.plan.sending ? " not sent whole" : " not stored whole";
        return std::to_string(failed) + " of " + std::to_string(files) + (files == 1 ? " file" : " files") + whole +
               (logProblem.empty() ? "" : "; " + logProblem);
    }
    if (files == 0 && logProblem.empty() && !transfer.failure.empty()) return transfer.failure;
    return logProblem;
}

}  // namespace drivers
