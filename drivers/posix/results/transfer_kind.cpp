// Picking the kind of transfer, and what the program kinds read alike from the program's lines.
#include "results/transfer_kind.h"

namespace drivers {

std::unique_ptr<TransferKind> makeTransferKind(const TransferPlan& plan) {
    if (plan.engine) return makeEngineKind(plan.sending);
    if (plan.protocol == LoggedProtocol::Kermit) return makeKermitKind(plan.sending);
    return makeLrzszKind(plan.sending, plan.fileFigures);
}

ProgressMark reportedProgress(const LrzszReport& report) {
    ProgressMark mark;
    for (const FileReport& file : report.files()) mark.files += file.finished ? 2 : 1;
    return mark;
}

std::optional<FileBeingWritten> lastReported(const LrzszReport& report) {
    if (report.files().empty()) return std::nullopt;
    return FileBeingWritten{report.files().back().shown, report.files().back().size};
}

}  // namespace drivers
