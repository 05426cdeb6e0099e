// What SEAlink's and MEGAlink's engines share (link_batch.h).
#include "protocols/link_batch.h"

namespace drivers::protocols::link {

const std::optional<OutgoingFile>& SendingBatch::next(const std::string& tooBig) {
    file_ = source_.next();
    while (file_ && file_->size > UINT32_MAX) {
        source_.end(false, tooBig);
        anyUnsent_ = true;
        file_ = source_.next();
    }
    return file_;
}

bool SendingBatch::read(std::uint64_t offset, char* into, std::size_t count) {
    return readFully(source_, offset, into, count) == count && !source_.failed();
}

void SendingBatch::sent() {
    source_.end(true, {});
    file_.reset();
}

void SendingBatch::fail(const std::string& reason, std::string& out) {
    if (file_) source_.end(false, reason);
    file_.reset();
    out += cancelSequence(CancelLength);
    failure_ = reason;
}

Step SendingBatch::finalStep(std::string toLine) const {
    const bool whole = failure_.empty() && !anyUnsent_;
    return finishedStep(whole, !failure_.empty() ? failure_ : "a file was not sent", std::move(toLine));
}

bool ReceivingBatch::begin(const sealink::Header& header) {
    if (!sink_.begin(header.name, header.size)) return false;
    if (header.created != 0) sink_.dated(sealink::Epoch1979 + header.created);
    open_ = true;
    fileName_ = header.name;
    return true;
}

void ReceivingBatch::end(bool whole, const std::string& reason) {
    sink_.end(whole, reason);
    open_ = false;
    anyFailed_ = anyFailed_ || !whole;
    if (whole) ++wholeFiles_;
}

void ReceivingBatch::batchEnded() {
    if (wholeFiles_ == 0 && !anyFailed_) failure_ = "no file came";
}

void ReceivingBatch::fail(const std::string& reason, std::string& out) {
    const bool broke = open_;
    failure_ = broke ? fileName_ + " did not arrive whole: " + reason : reason;
    if (open_) sink_.end(false, reason);
    open_ = false;
    out += cancelSequence(CancelLength);
    if (wholeFiles_ > 0) {
        const std::string files = std::to_string(wholeFiles_) + (wholeFiles_ == 1 ? " file" : " files");
        failure_ += broke ? " (" + files + " before it arrived whole)" : " (after " + files + " arrived whole)";
    }
}

Step ReceivingBatch::finalStep(std::string toLine) const {
    const bool whole = failure_.empty() && !anyFailed_;
    return finishedStep(whole, !failure_.empty() ? failure_ : "a file did not arrive whole", std::move(toLine));
}

}  // namespace drivers::protocols::link
