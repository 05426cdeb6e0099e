// What SEAlink's and MEGAlink's engines share beside their pieces on the wire: each carries a
// batch of files, every file announced by a block 0 in the "link" format (sealink_frames.h),
// and either side gives up the same way, with five CANs. A sender keeps the file under way,
// whether a file went unsent and why the transfer ended; a receiver the file being stored,
// how many came whole, and a failure that names the file it broke off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocols/engine.h"
#include "protocols/sealink_frames.h"

namespace drivers::protocols::link {

inline constexpr std::size_t CancelLength = 5;  // CANs sent when a side gives up

/// The sender's files, one after the other.
class SendingBatch {
public:
    explicit SendingBatch(FileSource& source) : source_(source) {}
    /// Opens the next file whose size block 0 can carry (4 bytes); a larger one ends unsent,
    /// with `tooBig` as why. Nothing when the batch is done.
    const std::optional<OutgoingFile>& next(const std::string& tooBig);
    const std::optional<OutgoingFile>& file() const { return file_; }
    /// Reads `count` bytes of the file under way at `offset` into `into`; false when they are not
    /// all there or the read failed.
    bool read(std::uint64_t offset, char* into, std::size_t count);
    /// The file under way went whole: the receiver has its end.
    void sent();
    /// The transfer ends for `reason`, the file under way (if any) not sent; the cancel goes to `out`.
    void fail(const std::string& reason, std::string& out);
    /// The Step that ends the transfer, `toLine` its last bytes: succeeded when it did not fail
    /// and every file went.
    Step finalStep(std::string toLine) const;

private:
    FileSource& source_;
    std::optional<OutgoingFile> file_;
    bool anyUnsent_ = false;
    std::string failure_;
};

/// The receiver's files, as block 0 announces them.
class ReceivingBatch {
public:
    explicit ReceivingBatch(FileSink& sink) : sink_(sink) {}
    /// Begins the file that `header` announces (with its date, when it carries one); false:
    /// the sink refused it.
    bool begin(const sealink::Header& header);
    /// Appends to the file begun; false when it cannot be written.
    bool write(const char* bytes, std::size_t count) { return sink_.write(bytes, count); }
    /// The file begun ended: whole, or not, with why.
    void end(bool whole, const std::string& reason);
    int wholeFiles() const { return wholeFiles_; }
    /// The sender ended the batch: with no file begun, that is a failure.
    void batchEnded();
    /// Gives up; the failure names the file it broke off and what came whole before it; the
    /// cancel goes to `out`.
    void fail(const std::string& reason, std::string& out);
    /// The Step that ends the transfer, `toLine` its last bytes: succeeded when it did not fail
    /// and every file came whole.
    Step finalStep(std::string toLine) const;

private:
    FileSink& sink_;
    bool open_ = false;
    std::string fileName_;
    int wholeFiles_ = 0;
    bool anyFailed_ = false;
    std::string failure_;
};

}  // namespace drivers::protocols::link
