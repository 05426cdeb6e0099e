// The verdict on each file of a transfer, pure: judged from what the program reported
// (program_report.h), the sizes on disk and whether a file changed while it was sent. A file
// that failed takes the reason the program gave, else the transfer's, else a plain one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/printable.h"
#include "base/transfer_plan.h"
#include "results/dsz_log.h"
#include "results/engine_files.h"
#include "results/file_verdict.h"
#include "results/program_report.h"

namespace drivers {

/// What became of one file.
struct FileOutcome {
    PrintableName name;       // a sent file as given; a received one as the sender named it
    std::string workingName;  // a received file: its name in the working folder, as written there
    FileVerdict verdict = FileVerdict::Failed;
    std::uint64_t bytes = 0;  // the file's size when whole, else the bytes that passed
    double seconds = 0;
    unsigned errors = 0;
    PrintableName storedAs;  // a received file, once stored: where
    std::string reason;      // why it failed
};

/// A file to send as it was before the transfer, and whether it changed meanwhile.
struct SentFile {
    SentFile(std::string name, std::string fullPath, std::uint64_t size, bool changed = false)
        : name(std::move(name)), shown(this->name), fullPath(std::move(fullPath)), size(size), changed(changed) {}
    std::string name;      // as given
    PrintableName shown;   // that name made printable, for every output
    std::string fullPath;  // as kermit logs it
    std::uint64_t size = 0;
    bool changed = false;  // its size or modification time differ after the transfer
};

/// How the transfer as a whole ended, beside the files.
struct TransferVerdict {
    bool lineLost = false;          // the line hung up, or the far end stayed silent for the timeout
    std::string failure;            // the driver's reason when the transfer failed as a whole
    bool programSucceeded = false;  // the program ended with status 0
};

/// The size of the regular file of that name in the working folder, if there is one.
using SizeOnDisk = std::function<std::optional<std::uint64_t>(const std::string& name)>;

/// How far each file sz reported came by the driver's own count: the bytes it passed on to the
/// line while the file was under way (the n-th for the n-th file reported).
using PassedToLine = std::vector<std::uint64_t>;

/// lrzsz sending: the n-th file reported is the n-th of the request. A file is whole when it
/// was not refused, the next file began or the batch was complete, it did not change, and, when
/// sz gives figures (`fileFigures`), its closing figures came. A file not whole counts the bytes
/// sz's figures gave, else those passed to the line for it.
std::vector<FileOutcome> judgeLrzszSend(const std::vector<SentFile>& files, const LrzszReport& report,
    const TransferVerdict& transfer, bool fileFigures, const PassedToLine& passed);

/// lrzsz receiving: one outcome per file reported (for XMODEM at least one, named `xmodemName`).
/// A file is whole when its closing figures came, as many bytes as announced, and as many on
/// disk; a file without a size (XMODEM, or a header that left it out) instead needs the next
/// file begun, or the batch complete and the program ended with 0. `sizeOnDisk` gives the size
/// of a name in the working folder.
std::vector<FileOutcome> judgeLrzszReceive(const LrzszReport& report, const std::string& xmodemName,
    const TransferVerdict& transfer, const SizeOnDisk& sizeOnDisk);

/// kermit sending: each file by its full path in the log, whole when logged OK and unchanged.
std::vector<FileOutcome> judgeKermitSend(const std::vector<SentFile>& files,
    const std::vector<KermitTransaction>& transactions, const TransferVerdict& transfer);

/// kermit receiving: each file logged, by its last part, whole when logged OK with as many bytes
/// on disk; and each file on disk that the log does not name, as failed.
std::vector<FileOutcome> judgeKermitReceive(const std::vector<KermitTransaction>& transactions,
    const std::vector<std::string>& namesOnDisk, const TransferVerdict& transfer, const SizeOnDisk& sizeOnDisk);

/// A protocol engine of the drivers' own, sending: the n-th file reported is the n-th of the
/// request, whole when the engine said so (the far end acknowledged its end) and it did not
/// change.
std::vector<FileOutcome> judgeEngineSend(
    const std::vector<SentFile>& files, const std::vector<EngineFileReport>& reports, const TransferVerdict& transfer);

/// An engine receiving: each file it began, whole when it said so (every check passed, its end
/// came) with as many bytes on disk; and when it began none, the one file the command line
/// named (`namedFile`, for protocols that carry no name), as failed.
std::vector<FileOutcome> judgeEngineReceive(const std::vector<EngineFileReport>& reports, const std::string& namedFile,
    const TransferVerdict& transfer, const SizeOnDisk& sizeOnDisk);

/// Why a file of the request is too big for the protocol, or an empty string: ZMODEM's offsets
/// are 32 bits, and so is the size that YMODEM's receivers read; XMODEM and Kermit carry no
/// such number. Names the first such file.
std::string tooBigToSend(const std::vector<SentFile>& files, LoggedProtocol protocol);

/// The DSZLOG line of one outcome.
DszLogEntry dszLogEntryOf(const FileOutcome& outcome, const TransferPlan& plan);

}  // namespace drivers
