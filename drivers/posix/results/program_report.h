// What the transfer programs say about each file, read into one record per file: lrzsz's
// verbose lines on its standard error (sz and rz run with -vv, a ZMODEM send with -v) and C-Kermit's brief
// transaction log. Pure: the caller feeds the text and the time; nothing here touches a file.
//
// This is evidence, not the verdict: the driver also weighs the program's status and the
// sizes on disk (transfer_results.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/printable.h"

namespace drivers {

struct FileReport {
    std::string name;                   // as lrzsz prints it: the file's name in the working folder
    PrintableName shown;                // that name made printable, for every output
    std::uint64_t bytes = 0;            // that passed, as far as the program has said
    std::optional<std::uint64_t> size;  // as the sender announced it, when it did
    bool finished = false;              // the program's closing figures for the file came
    bool refused = false;               // skipped or refused by the far end or the program
    unsigned retries = 0;               // errors the program recovered from
    double startedAt = 0;               // seconds, on the caller's clock
    double finishedAt = 0;              // its closing figures, or the end of the report
};

/// sz's and rz's lines, fed as they come (any split; CR and LF both end a line). The lines read:
///   "Sending: NAME", "Sending PATH, N blocks: ..." (XMODEM), "Receiving: NAME",
///   "rz: ready to receive NAME" (XMODEM): a file begins;
///   "Bytes Sent: N/ M   BPS:... ETA ...", "Bytes received: N/ M ... ETA ...": progress, where
///   rz gives M as 2000000000 for a file whose header carries no size (ZMODEM's and YMODEM's
///   size is optional), read as none;
///   the same without ETA (and, when sending, without "/ M"): the file's closing figures
///   (sz -v gives no figures at all);
///   "sz: skipped: PATH", "file exists, skipped: NAME": refused;
///   "Retry N: ...": an error recovered from; "Transfer complete": the whole batch ended well;
///   any line with "No space left on device": the disk is full.
class LrzszReport {
public:
    void take(std::string_view text, double now);
    /// Ends a last line that came without its line end; a file still open ends at `now`.
    void finish(double now);
    /// lrzsz prints a name that holds a line end as two lines: a file whose name is not among
    /// `namesOnDisk` takes the one name there that it begins, followed by CR or LF.
    void matchNamesOnDisk(const std::vector<std::string>& namesOnDisk);

    const std::vector<FileReport>& files() const { return files_; }
    bool transferComplete() const { return complete_; }
    /// The program said the disk was full (rz then aborts, and leaves no file to see it by).
    bool saidDiskFull() const { return diskFull_; }
    /// The last line that is neither progress nor a file's beginning: why it failed, mostly.
    const std::string& lastMessage() const { return lastMessage_; }

private:
    void takeLine(std::string_view line, double now);
    FileReport* current();
    void closeOpenFile(double now);

    std::string pending_;
    std::vector<FileReport> files_;
    bool complete_ = false;
    bool diskFull_ = false;
    std::string lastMessage_;
};

/// One entry of C-Kermit's brief transaction log:
///   20261222,18:24:32,RECV,/path/to/a*,4,binary,OK,"0.005sec 800cps"
/// The path may hold commas; the fields around it do not.
struct KermitTransaction {
    bool sending = false;
    std::string path;
    PrintableName shownName;  // the path's last part made printable, for every output
    std::uint64_t bytes = 0;
    bool ok = false;
    std::string status;  // as logged: OK, or the reason it failed
    double seconds = 0;
};

/// The entries of a brief transaction log; lines it cannot read are left out.
std::vector<KermitTransaction> readKermitTransactions(std::string_view log);

}  // namespace drivers
