// The judgements of each file, from the programs' reports, the disk and the files as they were.
#include "results/verdicts.h"

#include <algorithm>

#include "base/io.h"
#include "results/progress_line.h"

namespace drivers {
namespace {

// A failed file's reason: the file's own, else the transfer's, else the program's last word.
void giveReason(FileOutcome& outcome, const TransferVerdict& transfer, const std::string& programSaid) {
    if (transfer.lineLost) outcome.verdict = FileVerdict::LineLost;
    if (!outcome.reason.empty()) return;
    if (!transfer.failure.empty()) outcome.reason = transfer.failure;
    else if (!programSaid.empty()) outcome.reason = programSaid;
    else outcome.reason = "cut off";
}

// A file's outcome, failed until it is judged whole.
FileOutcome failedFile(PrintableName name, std::string workingName = {}, std::uint64_t bytes = 0, double seconds = 0) {
    FileOutcome outcome;
    outcome.name = std::move(name);
    outcome.workingName = std::move(workingName);
    outcome.bytes = bytes;
    outcome.seconds = seconds;
    return outcome;
}

}  // namespace

std::vector<FileOutcome> judgeLrzszSend(const std::vector<SentFile>& files, const LrzszReport& report,
    const TransferVerdict& transfer, bool fileFigures, const PassedToLine& passed) {
    std::vector<FileOutcome> outcomes;
    const std::vector<FileReport>& reported = report.files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SentFile& file = files[i];
        FileOutcome outcome = failedFile(file.shown);
        if (i < reported.size()) {
            const FileReport& seen = reported[i];
            const std::uint64_t counted = fileFigures ? seen.bytes : (i < passed.size() ? passed[i] : 0);
            outcome.bytes = std::min(counted, file.size);
            outcome.seconds = seen.finishedAt - seen.startedAt;
            outcome.errors = seen.retries;
            const bool followed = i + 1 < reported.size() || report.transferComplete();
            if (seen.refused) outcome.reason = "refused by the receiver";
            else if (file.changed) outcome.reason = "changed while it was sent";
            else if ((seen.finished || !fileFigures) && followed) outcome.verdict = FileVerdict::Whole;
            if (outcome.verdict == FileVerdict::Whole) outcome.bytes = file.size;
        } else if (file.changed) {
            outcome.reason = "changed while it was sent";
        }
        if (outcome.verdict != FileVerdict::Whole) giveReason(outcome, transfer, report.lastMessage());
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<FileOutcome> judgeKermitSend(const std::vector<SentFile>& files,
    const std::vector<KermitTransaction>& transactions, const TransferVerdict& transfer) {
    std::vector<FileOutcome> outcomes;
    std::vector<bool> used(transactions.size(), false);
    for (const SentFile& file : files) {
        FileOutcome outcome = failedFile(file.shown);
        for (std::size_t t = 0; t < transactions.size(); ++t) {
            const KermitTransaction& transaction = transactions[t];
            if (used[t] || !transaction.sending || transaction.path != file.fullPath) continue;
            used[t] = true;
            outcome.bytes = std::min(transaction.bytes, file.size);
            outcome.seconds = transaction.seconds;
            if (!transaction.ok) outcome.reason = transaction.status;
            else if (!file.changed) outcome.verdict = FileVerdict::Whole;
            break;
        }
        if (file.changed && outcome.verdict != FileVerdict::Whole) outcome.reason = "changed while it was sent";
        if (outcome.verdict != FileVerdict::Whole) giveReason(outcome, transfer, {});
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<FileOutcome> judgeLrzszReceive(const LrzszReport& report, const std::string& xmodemName,
    const TransferVerdict& transfer, const SizeOnDisk& sizeOnDisk) {
    std::vector<FileOutcome> outcomes;
    const std::vector<FileReport>& files = report.files();
    const bool endedWell = report.transferComplete() && !transfer.lineLost && transfer.failure.empty();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileReport& file = files[i];
        FileOutcome outcome = failedFile(file.shown, file.name, file.bytes, file.finishedAt - file.startedAt);
        outcome.errors = file.retries;
        const std::optional<std::uint64_t> onDisk = sizeOnDisk(file.name);
        // Without a size only the sender's end of the file tells where it ends: rz closes a file
        // only at a ZEOF for the offset it has reached, every subpacket's CRC right; such a file
        // counts once the sender went on to the next one, or the batch and rz ended well.
        const bool allBytes = file.size ? file.bytes == *file.size : i + 1 < files.size() || endedWell;
        if (file.refused) outcome.reason = "refused";
        else if (file.finished && allBytes && onDisk == file.bytes) outcome.verdict = FileVerdict::Whole;
        else if (file.finished && allBytes) outcome.reason = "not all of it reached the disk";
        if (outcome.verdict != FileVerdict::Whole) {
            outcome.bytes = onDisk.value_or(file.bytes);
            giveReason(outcome, transfer, report.lastMessage());
        }
        outcomes.push_back(std::move(outcome));
    }
    if (outcomes.empty() && !xmodemName.empty()) {
        FileOutcome outcome = failedFile(PrintableName(xmodemName), xmodemName, sizeOnDisk(xmodemName).value_or(0));
        giveReason(outcome, transfer, report.lastMessage());
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<FileOutcome> judgeKermitReceive(const std::vector<KermitTransaction>& transactions,
    const std::vector<std::string>& namesOnDisk, const TransferVerdict& transfer, const SizeOnDisk& sizeOnDisk) {
    std::vector<FileOutcome> outcomes;
    for (const KermitTransaction& transaction : transactions) {
        if (transaction.sending) continue;
        const std::string name = lastPathPart(transaction.path);
        FileOutcome outcome = failedFile(transaction.shownName, name, transaction.bytes, transaction.seconds);
        const std::optional<std::uint64_t> onDisk = sizeOnDisk(name);
        if (!transaction.ok) outcome.reason = transaction.status;
        else if (onDisk == transaction.bytes) outcome.verdict = FileVerdict::Whole;
        else outcome.reason = "not all of it reached the disk";
        outcomes.push_back(std::move(outcome));
    }
    for (const std::string& name : namesOnDisk) {
        bool logged = false;
        for (const FileOutcome& outcome : outcomes) logged = logged || outcome.workingName == name;
        if (!logged) outcomes.push_back(failedFile(PrintableName(name), name, sizeOnDisk(name).value_or(0)));
    }
    for (FileOutcome& outcome : outcomes)
        if (outcome.verdict != FileVerdict::Whole) giveReason(outcome, transfer, {});
    return outcomes;
}

std::vector<FileOutcome> judgeEngineSend(
    const std::vector<SentFile>& files, const std::vector<EngineFileReport>& reports, const TransferVerdict& transfer) {
    std::vector<FileOutcome> outcomes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileOutcome outcome = failedFile(files[i].shown);
        if (i < reports.size()) {
            outcome.bytes = std::min(reports[i].bytes, files[i].size);
            outcome.seconds = reports[i].seconds;
            outcome.reason = reports[i].reason;
            if (reports[i].whole && !files[i].changed) outcome.verdict = FileVerdict::Whole;
        }
        if (files[i].changed && outcome.verdict != FileVerdict::Whole) outcome.reason = "changed while it was sent";
        if (outcome.verdict != FileVerdict::Whole) giveReason(outcome, transfer, {});
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<FileOutcome> judgeEngineReceive(const std::vector<EngineFileReport>& reports, const std::string& namedFile,
    const TransferVerdict& transfer, const SizeOnDisk& sizeOnDisk) {
    std::vector<FileOutcome> outcomes;
    for (const EngineFileReport& report : reports) {
        FileOutcome outcome = failedFile(report.name, report.name.text(), report.bytes, report.seconds);
        outcome.reason = report.reason;
        if (report.whole && sizeOnDisk(outcome.workingName) == report.bytes) outcome.verdict = FileVerdict::Whole;
        else if (report.whole) outcome.reason = "not all of it reached the disk";
        if (outcome.verdict != FileVerdict::Whole) giveReason(outcome, transfer, {});
        outcomes.push_back(std::move(outcome));
    }
    if (outcomes.empty() && !namedFile.empty()) {
        FileOutcome outcome = failedFile(PrintableName(namedFile), namedFile);
        giveReason(outcome, transfer, {});
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::string tooBigToSend(const std::vector<SentFile>& files, LoggedProtocol protocol) {
    const char* protocolName = nullptr;
    if (protocol == LoggedProtocol::Zmodem) protocolName = "ZMODEM";
    else if (protocol == LoggedProtocol::Ymodem) protocolName = "YMODEM";
    if (protocolName == nullptr) return {};
    constexpr std::uint64_t largest = 0xFFFFFFFF;
    for (const SentFile& file : files)
        if (file.size > largest)
            return file.name + " is " + std::to_string(file.size) + " bytes; " + protocolName + " carries at most " +
                   std::to_string(largest);
    return {};
}

DszLogEntry dszLogEntryOf(const FileOutcome& outcome, const TransferPlan& plan) {
    DszLogEntry entry;
    entry.letter = dszLogLetter(plan.protocol, plan.sending, outcome.verdict);
    entry.bytes = outcome.bytes;
    entry.bitsPerSecond = plan.speed.value_or(0);
    entry.charactersPerSecond = bytesPerSecond(outcome.bytes, outcome.seconds);
    entry.errors = outcome.errors;
    entry.blockSize = plan.blockSize;
    entry.name = outcome.storedAs.empty() ? outcome.name : outcome.storedAs;
    return entry;
}

}  // namespace drivers
