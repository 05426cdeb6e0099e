// Judging each file of a transfer, storing the received ones, and the lines that report them.
#include "results/transfer_results.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/io.h"
#include "base/messages.h"
#include "base/printable.h"

namespace drivers {
namespace {

std::string readWholeFile(const std::string& path) {
    const Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    std::string text;
    if (!file.isOpen()) return text;
    char buffer[8192];
    ssize_t got;
    while ((got = read(file.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The regular files of a folder, in no particular order.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
        struct stat status {};
        const std::string name = entry->d_name;
        if (lstat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) names.push_back(name);
    }
    closedir(listing);
    return names;
}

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

TransferResults::TransferResults(const TransferPlan& plan, std::string driverName)
    : plan_(plan),
      driverName_(std::move(driverName)),
      kermit_(plan.protocol == LoggedProtocol::Kermit),
      engine_(static_cast<bool>(plan.engine)) {}

double TransferResults::secondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
}

std::string TransferResults::prepare() {
    for (const std::string& name : plan_.filesToSend) {
        struct stat status {};
        if (stat(name.c_str(), &status) != 0) return "cannot read " + name + ": " + std::strerror(errno);
        if (!S_ISREG(status.st_mode)) return name + " is not a file";
        if (access(name.c_str(), R_OK) != 0) return "cannot read " + name + ": " + std::strerror(errno);
        sentFiles_.push_back(SentFile{name, absolutePath(name), static_cast<std::uint64_t>(status.st_size), false});
        before_.push_back(Snapshot{status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec});
    }
    // sz reads the files where the driver runs; every other program runs in the working
    // folder: kermit to find its list and log there, a receiver to write only there.
    if (!plan_.sending || kermit_) {
        // kermit answers each file header with the full path it stores to, and no setting of
        // its own keeps the path out: it works in the temporary folder, so that its answer
        // names none of the receiving folder's path (the file is moved, or copied, from there).
        const bool nearReceiving = !plan_.sending && !kermit_;
        const std::string problem = folder_.make(nearReceiving ? plan_.receiveFolder : std::string());
        for (const std::string& removed : folder_.leftovers())
            say(driverName_ + ": removed " + printable(removed) + ", the working folder of a run that is gone");
        if (!problem.empty()) return problem;
        programFolder_ = folder_.incoming();
    }
    if (engine_ && plan_.sending) sending_.emplace(plan_.filesToSend);
    if (engine_ && !plan_.sending) receiving_.emplace(folder_.incoming());
    if (kermit_ && plan_.sending) {
        std::string list;
        for (const SentFile& file : sentFiles_) {
            if (file.fullPath.find('\n') != std::string::npos) return "kermit cannot send a name that holds a line end";
            list += file.fullPath + "\n";
        }
        const Descriptor listFile{
            open(folder_.beside(KermitListName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (!listFile.isOpen() || write(listFile.get(), list.data(), list.size()) != static_cast<ssize_t>(list.size()))
            return "cannot write the list of files: " + std::string(std::strerror(errno));
    }
    int messages[2];
    if (pipe2(messages, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
    messagesRead_.reset(messages[0]);
    messagesWrite_.reset(messages[1]);
    setNonBlocking(messagesRead_.get());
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
            return;
        }
        // kermit says little in batch mode, and nothing this reads; its words are kept for
        // the reason all the same.
        report_.take(std::string_view(buffer, static_cast<std::size_t>(got)), secondsSinceStart());
        display_.noteChange();
        while (toLineAtStart_.size() < report_.files().size()) toLineAtStart_.push_back(toLine_);
    }
    messagesRead_.reset();  // the program and all it started have let go
}

std::optional<FileProgress> TransferResults::engineProgress() const {
    const std::vector<EngineFileReport>& reports = sending_ ? sending_->reports() : receiving_->reports();
    if (reports.empty() || reports.back().ended) return std::nullopt;
    const double began = engineFileStartedAt_.size() == reports.size() ? engineFileStartedAt_.back() : 0;
    const EngineFileReport& file = reports.back();
    return FileProgress{file.name, file.bytes, file.size, secondsSinceStart() - began};
}

std::optional<FileProgress> TransferResults::currentProgress() const {
    if (engine_) return engineProgress();
    const double now = secondsSinceStart();
    if (kermit_ && plan_.sending) {
        // kermit names no file as it goes: the bytes passed to the line tell which one it is at.
        std::uint64_t before = 0;
        for (const SentFile& file : sentFiles_) {
            if (toLine_ < before + file.size || &file == &sentFiles_.back())
                return FileProgress{
                    file.name, std::min(toLine_ - std::min(toLine_, before), file.size), file.size, now};
            before += file.size;
        }
        return std::nullopt;
    }
    if (kermit_) {
        // The file being written is the newest in the working folder.
        std::optional<FileProgress> newest;
        std::int64_t newestTime = 0;
        for (const std::string& name : filesIn(folder_.incoming())) {
            struct stat status {};
            if (stat((folder_.incoming() + "/" + name).c_str(), &status) != 0) continue;
            const std::int64_t modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
            if (newest && modified < newestTime) continue;
            newestTime = modified;
            newest = FileProgress{name, static_cast<std::uint64_t>(status.st_size), std::nullopt, now};
        }
        return newest;
    }
    const std::vector<FileReport>& files = report_.files();
    if (files.empty() || files.back().finished) return std::nullopt;
    const FileReport& file = files.back();
    FileProgress progress{file.name, file.bytes, file.size, now - file.startedAt};
    if (plan_.sending) {
        // sz runs ahead of the line by what the buffers in between hold: what the driver has
        // passed on to the line since the file began is what has left.
        const std::uint64_t passed = toLine_ - toLineAtStart_[files.size() - 1];
        progress.bytes = std::min(progress.bytes, passed);
        const std::size_t index = files.size() - 1;
        if (index < sentFiles_.size()) progress.size = sentFiles_[index].size;
    } else if (const std::optional<std::uint64_t> onDisk = folder_.sizeOf(file.name)) {
        // YMODEM and XMODEM count blocks only: the disk says how far the file is.
        progress.bytes = std::max(progress.bytes, *onDisk);
    }
    return progress;
}

ProgressMark TransferResults::progress() const {
    ProgressMark mark;
    if (engine_) {
        for (const EngineFileReport& file : sending_ ? sending_->reports() : receiving_->reports()) {
            mark.files += file.ended ? 2 : 1;
            mark.bytes += file.bytes;
        }
        return mark;
    }
    if (kermit_ && plan_.sending) {
        // kermit reads ahead and names no file as it goes: the bytes it has put on the line
        // are its progress (its own retries are bounded by kermit itself).
        mark.bytes = toLine_;
        return mark;
    }
    if (kermit_) mark.files = filesIn(folder_.incoming()).size();
    for (const FileReport& file : report_.files()) mark.files += file.finished ? 2 : 1;
    if (const std::optional<FileProgress> current = currentProgress()) mark.bytes = current->bytes;
    return mark;
}

std::string TransferResults::fullDiskReason() {
    if (plan_.sending) return {};
    readMessages();
    std::string name;
    std::optional<std::uint64_t> size;
    if (engine_ && !receiving_->reports().empty()) {
        name = receiving_->reports().back().name;
        size = receiving_->reports().back().size;
    } else if (!engine_ && !report_.files().empty()) {
        name = printable(report_.files().back().name);
        size = report_.files().back().size;
    } else if (const std::optional<FileProgress> current = currentProgress()) {
        name = current->name;
    }
    // rz aborts on a full disk and takes its part of the file with it: a file bigger than all
    // the room there is did not fit either.
    struct statvfs disk {};
    const bool measured = statvfs(folder_.incoming().c_str(), &disk) == 0;
    const std::uint64_t room = measured ? static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize : 0;
    const bool full = report_.saidDiskFull() || (measured && (room == 0 || (size && *size > room)));
    if (!full) return {};
    return "cannot write " + (name.empty() ? folder_.incoming() : name) + ": " + std::strerror(ENOSPC);
}

void TransferResults::afterWait(short messagesEvents) {
    if (messagesEvents != 0) readMessages();
    if (engine_) {
        const std::size_t begun = (sending_ ? sending_->reports() : receiving_->reports()).size();
        while (engineFileStartedAt_.size() < begun) engineFileStartedAt_.push_back(secondsSinceStart());
    }
    const auto now = Clock::now();
    if (const std::optional<Clock::time_point> due = display_.nextShowing(); !due || now < *due) return;
    display_.show(currentProgress(), now);
}

std::vector<FileOutcome> TransferResults::judge(const TransferVerdict& transfer) {
    const SizeOnDisk sizeOnDisk = [this](const std::string& name) { return folder_.sizeOf(name); };
    if (kermit_) {
        const std::vector<KermitTransaction> transactions =
            readKermitTransactions(readWholeFile(folder_.beside(KermitLogName)));
        if (plan_.sending) return judgeKermitSend(sentFiles_, transactions, transfer);
        return judgeKermitReceive(transactions, filesIn(folder_.incoming()), transfer, sizeOnDisk);
    }
    if (sending_) return judgeEngineSend(sentFiles_, sending_->reports(), transfer);
    if (receiving_) return judgeEngineReceive(receiving_->reports(), plan_.receiveName, transfer, sizeOnDisk);
    if (plan_.sending) return judgeLrzszSend(sentFiles_, report_, transfer);
    return judgeLrzszReceive(report_, plan_.receiveName, transfer, sizeOnDisk);
}

std::string TransferResults::finish(const TransferVerdict& transfer) { return settle(transfer, true); }

void TransferResults::finishUnbegun(const std::string& reason) { settle(TransferVerdict{false, reason}, false); }

std::string TransferResults::settle(const TransferVerdict& transfer, bool summaries) {
    readMessages();
    report_.finish(secondsSinceStart());
    if (!plan_.sending && !kermit_) report_.matchNamesOnDisk(filesIn(folder_.incoming()));
    for (std::size_t i = 0; i < sentFiles_.size(); ++i) {
        struct stat status {};
        const bool same = stat(sentFiles_[i].name.c_str(), &status) == 0 && before_[i] &&
                          before_[i]->size == status.st_size && before_[i]->modifiedSeconds == status.st_mtim.tv_sec &&
                          before_[i]->modifiedNanoseconds == status.st_mtim.tv_nsec;
        sentFiles_[i].changed = !same;
    }
    std::vector<FileOutcome> outcomes = judge(transfer);

    std::size_t failed = 0;
    std::vector<std::string> logLines;
    for (FileOutcome& outcome : outcomes) {
        if (!plan_.sending && outcome.verdict == FileVerdict::Whole) {
            const WorkingFolder::Stored stored = folder_.store(outcome.name, plan_.receiveFolder);
            if (stored.error.empty()) {
                outcome.storedAs = stored.path;
            } else {
                outcome.verdict = FileVerdict::Failed;
                outcome.reason = stored.error;
            }
        }
        std::string result = "failed: " + outcome.reason;
        if (outcome.verdict == FileVerdict::Whole) result = plan_.sending ? "sent" : "stored as " + outcome.storedAs;
        else ++failed;
        if (summaries) display_.summary(summaryText(driverName_, outcome.name, outcome.bytes, outcome.seconds, result));
        logLines.push_back(dszLogLine(dszLogEntryOf(outcome, plan_)));
    }

    std::string problem;
    if (const char* log = std::getenv("DSZLOG"); log != nullptr && log[0] != '\0')
        problem = appendToDszLog(log, logLines);
    const bool batchEnded = plan_.sending
                                ? outcomes.size() == sentFiles_.size()
                                : transfer.programSucceeded || (!kermit_ && !engine_ && report_.transferComplete());
    transferWhole_ = !outcomes.empty() && failed == 0 && problem.empty() && batchEnded;
    if (failed > 0) {
        const std::string whole = plan_.sending ? " not sent whole" : " not stored whole";
        problem = std::to_string(failed) + " of " + std::to_string(outcomes.size()) +
                  (outcomes.size() == 1 ? " file" : " files") + whole + (problem.empty() ? "" : "; " + problem);
    } else if (outcomes.empty() && problem.empty() && !transfer.failure.empty()) {
        problem = transfer.failure;
    }
    return problem;
}

}  // namespace drivers
