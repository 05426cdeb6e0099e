// A protocol engine of the drivers' own: what its source or sink saw of each file is all the
// evidence, and the engine runs in the driver, so no program's words come.
#include "results/engine_files.h"
#include "results/transfer_kind.h"

namespace drivers {
namespace {

class EngineKind : public TransferKind {
public:
    void noteFilesBegun(const TransferRecord& record) override {
        while (startedAt_.size() < reports().size()) startedAt_.push_back(record.secondsSinceStart());
    }
    std::optional<FileProgress> fileUnderWay(const TransferRecord& record) const override {
        const std::vector<EngineFileReport>& files = reports();
        if (files.empty() || files.back().ended) return std::nullopt;
        const double began = startedAt_.size() == files.size() ? startedAt_.back() : 0;
        const EngineFileReport& file = files.back();
        return FileProgress{file.name, file.bytes, file.size, record.secondsSinceStart() - began};
    }
    ProgressMark progress(const TransferRecord&) const override {
        ProgressMark mark;
        for (const EngineFileReport& file : reports()) {
            mark.files += file.ended ? 2 : 1;
            mark.bytes += file.bytes;
        }
        return mark;
    }

protected:
    virtual const std::vector<EngineFileReport>& reports() const = 0;

private:
    std::vector<double> startedAt_;  // when each file began, in seconds since the start
};

class EngineSend : public EngineKind {
public:
    FolderPlace folderPlace() const override { return FolderPlace::None; }
    std::string prepare(TransferRecord& record) override {
        sending_.emplace(record.plan.filesToSend);
        return {};
    }
    protocols::FileSource* engineSource() override { return sending_ ? &*sending_ : nullptr; }
    std::vector<FileOutcome> judge(TransferRecord& record, const TransferVerdict& transfer) override {
        return judgeEngineSend(record.sentFiles, sending_->reports(), transfer);
    }

private:
    const std::vector<EngineFileReport>& reports() const override { return sending_->reports(); }
    std::optional<SendingFiles> sending_;
};

class EngineReceive : public EngineKind {
public:
    FolderPlace folderPlace() const override { return FolderPlace::NearReceiving; }
    std::string prepare(TransferRecord& record) override {
        receiving_.emplace(record.folder.incoming());
        return {};
    }
    protocols::FileSink* engineSink() override { return receiving_ ? &*receiving_ : nullptr; }
    FileBeingWritten fileBeingWritten(const TransferRecord&) const override {
        if (reports().empty()) return {};
        return FileBeingWritten{reports().back().name, reports().back().size};
    }
    std::vector<FileOutcome> judge(TransferRecord& record, const TransferVerdict& transfer) override {
        return judgeEngineReceive(receiving_->reports(), record.plan.receiveName, transfer, record.sizeOnDisk());
    }

private:
    const std::vector<EngineFileReport>& reports() const override { return receiving_->reports(); }
    std::optional<ReceivingFiles> receiving_;
};

}  // namespace

std::unique_ptr<TransferKind> makeEngineKind(bool sending) {
    if (sending) return std::make_unique<EngineSend>();
    return std::make_unique<EngineReceive>();
}

}  // namespace drivers
