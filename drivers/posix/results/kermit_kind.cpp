// kermit: its brief transaction log judges the files; as it goes it names none, so the bytes
// passed to the line (sending) and its working folder (receiving) tell how far it has come.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/descriptor.h"
#include "results/transfer_kind.h"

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

std::vector<KermitTransaction> transactionsOf(const TransferRecord& record) {
    return readKermitTransactions(readWholeFile(record.folder.beside(KermitLogName)));
}

class KermitKind : public TransferKind {
public:
    // kermit answers each file header with the full path it stores to, and no setting of its
    // own keeps the path out: it works in the temporary folder, so that its answer names none
    // of the receiving folder's path (the file is moved, or copied, from there). It finds its
    // list and writes its log beside that folder.
    FolderPlace folderPlace() const override { return FolderPlace::Temporary; }
};

class KermitSend : public KermitKind {
public:
    std::string prepare(TransferRecord& record) override {
        std::string list;
        for (const SentFile& file : record.sentFiles) {
            if (file.fullPath.find('\n') != std::string::npos) return "kermit cannot send a name that holds a line end";
            list += file.fullPath + "\n";
        }
        const Descriptor listFile{
            open(record.folder.beside(KermitListName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (!listFile.isOpen() || write(listFile.get(), list.data(), list.size()) != static_cast<ssize_t>(list.size()))
            return "cannot write the list of files: " + std::string(std::strerror(errno));
        return {};
    }
    // kermit names no file as it goes: the bytes passed to the line tell which one it is at.
    std::optional<FileProgress> fileUnderWay(const TransferRecord& record) const override {
        const std::uint64_t toLine = record.toLine;
        std::uint64_t before = 0;
        for (const SentFile& file : record.sentFiles) {
            if (toLine < before + file.size || &file == &record.sentFiles.back())
                return FileProgress{file.shown, std::min(toLine - std::min(toLine, before), file.size), file.size,
                    record.secondsSinceStart()};
            before += file.size;
        }
        return std::nullopt;
    }
    // kermit reads ahead and names no file as it goes: the bytes it has put on the line are its
    // progress (its own retries are bounded by kermit itself).
    ProgressMark progress(const TransferRecord& record) const override { return ProgressMark{0, record.toLine}; }
    std::vector<FileOutcome> judge(TransferRecord& record, const TransferVerdict& transfer) override {
        return judgeKermitSend(record.sentFiles, transactionsOf(record), transfer);
    }
};

class KermitReceive : public KermitKind {
public:
    // The file being written is the newest in the working folder.
    std::optional<FileProgress> fileUnderWay(const TransferRecord& record) const override {
        std::optional<FileProgress> newest;
        std::int64_t newestTime = 0;
        for (const std::string& name : record.folder.files()) {
            struct stat status {};
            if (stat((record.folder.incoming() + "/" + name).c_str(), &status) != 0) continue;
            const std::int64_t modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
            if (newest && modified < newestTime) continue;
            newestTime = modified;
            newest = FileProgress{PrintableName(name), static_cast<std::uint64_t>(status.st_size), std::nullopt,
                record.secondsSinceStart()};
        }
        return newest;
    }
    ProgressMark progress(const TransferRecord& record) const override {
        ProgressMark mark = reportedProgress(record.programSaid);
        mark.files += record.folder.files().size();
        if (const std::optional<FileProgress> current = fileUnderWay(record)) mark.bytes = current->bytes;
        return mark;
    }
    FileBeingWritten fileBeingWritten(const TransferRecord& record) const override {
        if (std::optional<FileBeingWritten> reported = lastReported(record.programSaid)) return *reported;
        if (std::optional<FileProgress> current = fileUnderWay(record)) return FileBeingWritten{current->name, {}};
        return {};
    }
    std::vector<FileOutcome> judge(TransferRecord& record, const TransferVerdict& transfer) override {
        return judgeKermitReceive(transactionsOf(record), record.folder.files(), transfer, record.sizeOnDisk());
    }
};

}  // namespace

std::unique_ptr<TransferKind> makeKermitKind(bool sending) {
    if (sending) return std::make_unique<KermitSend>();
    return std::make_unique<KermitReceive>();
}

}  // namespace drivers
