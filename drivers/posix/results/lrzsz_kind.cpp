// sz and rz: their verbose lines tell which file is under way and how far it has come.
#include <algorithm>

#include "results/transfer_kind.h"

namespace drivers {
namespace {

// The file the lines name as under way, by what they say.
std::optional<FileProgress> reportedUnderWay(const TransferRecord& record) {
    const std::vector<FileReport>& files = record.programSaid.files();
    if (files.empty() || files.back().finished) return std::nullopt;
    const FileReport& file = files.back();
    return FileProgress{file.shown, file.bytes, file.size, record.secondsSinceStart() - file.startedAt};
}

class LrzszKind : public TransferKind {
public:
    ProgressMark progress(const TransferRecord& record) const override {
        ProgressMark mark = reportedProgress(record.programSaid);
        if (const std::optional<FileProgress> current = fileUnderWay(record)) mark.bytes = current->bytes;
        return mark;
    }
};

// sz reads the files where the driver runs.
class LrzszSend : public LrzszKind {
public:
    explicit LrzszSend(bool fileFigures) : fileFigures_(fileFigures) {}
    FolderPlace folderPlace() const override { return FolderPlace::None; }
    void noteFilesBegun(const TransferRecord& record) override {
        while (toLineAtStart_.size() < record.programSaid.files().size()) toLineAtStart_.push_back(record.toLine);
    }
    std::optional<FileProgress> fileUnderWay(const TransferRecord& record) const override {
        std::optional<FileProgress> progress = reportedUnderWay(record);
        if (!progress) return progress;
        // sz runs ahead of the line by what the buffers in between hold: what the driver has
        // passed on to the line since the file began is what has left.
        const std::size_t index = record.programSaid.files().size() - 1;
        const std::uint64_t passed = record.toLine - toLineAtStart_[index];
        progress->bytes = fileFigures_ ? std::min(progress->bytes, passed) : passed;
        if (index < record.sentFiles.size()) {
            progress->size = record.sentFiles[index].size;
            progress->bytes = std::min(progress->bytes, record.sentFiles[index].size);
        }
        return progress;
    }
    std::vector<FileOutcome> judge(TransferRecord& record, const TransferVerdict& transfer) override {
        return judgeLrzszSend(record.sentFiles, record.programSaid, transfer, fileFigures_, passedToLine(record));
    }

private:
    // What the driver passed on to the line while each reported file was under way.
    PassedToLine passedToLine(const TransferRecord& record) const {
        PassedToLine passed;
        for (std::size_t i = 0; i < toLineAtStart_.size(); ++i)
            passed.push_back(
                (i + 1 < toLineAtStart_.size() ? toLineAtStart_[i + 1] : record.toLine) - toLineAtStart_[i]);
        return passed;
    }

    const bool fileFigures_;
    std::vector<std::uint64_t> toLineAtStart_;  // when each file that sz reports began
};

// rz writes only into the working folder.
class LrzszReceive : public LrzszKind {
public:
    FolderPlace folderPlace() const override { return FolderPlace::NearReceiving; }
    std::optional<FileProgress> fileUnderWay(const TransferRecord& record) const override {
        std::optional<FileProgress> progress = reportedUnderWay(record);
        // YMODEM and XMODEM count blocks only: the disk says how far the file is.
        if (progress)
            if (const std::optional<std::uint64_t> onDisk =
                    record.folder.sizeOf(record.programSaid.files().back().name))
                progress->bytes = std::max(progress->bytes, *onDisk);
        return progress;
    }
    FileBeingWritten fileBeingWritten(const TransferRecord& record) const override {
        return lastReported(record.programSaid).value_or(FileBeingWritten{});
    }
    std::vector<FileOutcome> judge(TransferRecord& record, const TransferVerdict& transfer) override {
        record.programSaid.matchNamesOnDisk(record.folder.files());
        return judgeLrzszReceive(record.programSaid, record.plan.receiveName, transfer, record.sizeOnDisk());
    }
    bool saysBatchEnded(const TransferRecord& record) const override { return record.programSaid.transferComplete(); }
};

}  // namespace

std::unique_ptr<TransferKind> makeLrzszKind(bool sending, bool fileFigures) {
    if (sending) return std::make_unique<LrzszSend>(fileFigures);
    return std::make_unique<LrzszReceive>();
}

}  // namespace drivers
