// Reading the files to send and writing the received ones for a protocol engine.
#include "results/engine_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "results/working_folder.h"

namespace drivers {
namespace {

double secondsSince(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

}  // namespace

std::optional<protocols::OutgoingFile> SendingFiles::next() {
    open_.reset();
    if (next_ >= names_.size()) return std::nullopt;
    const std::string& name = names_[next_++];
    reports_.push_back(EngineFileReport{PrintableName(name), 0, std::nullopt, false, false, {}, 0});
    began_ = std::chrono::steady_clock::now();
    open_.reset(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!open_.isOpen() || fstat(open_.get(), &status) != 0) {
        failed_ = true;
        reports_.back().reason = "cannot read " + name + ": " + std::strerror(errno);
        return protocols::OutgoingFile{lastPathPart(name), 0, 0};
    }
    reports_.back().size = static_cast<std::uint64_t>(status.st_size);
    return protocols::OutgoingFile{
        lastPathPart(name), static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtime)};
}

std::size_t SendingFiles::read(std::uint64_t offset, char* into, std::size_t count) {
    if (!open_.isOpen()) return 0;
    const ssize_t got = pread(open_.get(), into, count, static_cast<off_t>(offset));
    if (got < 0) {
        failed_ = true;
        return 0;
    }
    EngineFileReport& report = reports_.back();
    report.bytes = std::max(report.bytes, offset + static_cast<std::uint64_t>(got));
    return static_cast<std::size_t>(got);
}

void SendingFiles::end(bool whole, const std::string& reason) {
    if (reports_.empty() || reports_.back().ended) return;
    EngineFileReport& report = reports_.back();
    report.ended = true;
    report.whole = whole && !failed_;
    if (!report.whole && report.reason.empty()) report.reason = reason;
    report.seconds = secondsSince(began_);
    if (report.whole && report.size) report.bytes = *report.size;
    open_.reset();
}

PrintableName workingName(const std::string& sent, const std::vector<EngineFileReport>& taken) {
    PrintableName base(lastPathPart(sent));
    if (base.empty() || base == "." || base == "..") base = PrintableName("unnamed");
    const auto isTaken = [&](const std::string& name) {
        return std::any_of(taken.begin(), taken.end(), [&](const EngineFileReport& r) { return r.name == name; });
    };
    std::string name = nameWithSuffix(base.text(), 0, NAME_MAX);
    for (unsigned suffix = 1; isTaken(name); ++suffix) name = nameWithSuffix(base.text(), suffix, NAME_MAX);
    // A suffix and a shortening at a character's start keep the name as printable as it was.
    return PrintableName(name);
}

bool ReceivingFiles::begin(const std::string& name, std::optional<std::uint64_t> size) {
    if (!reports_.empty() && !reports_.back().ended) end(false, "a new file began before it ended");
    const PrintableName local = workingName(name, reports_);
    reports_.push_back(EngineFileReport{local, 0, size, false, false, {}, 0});
    modified_.reset();
    began_ = std::chrono::steady_clock::now();
    const std::string path = folder_ + "/" + local.text();
    open_.reset(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (open_.isOpen()) return true;
    reports_.back().ended = true;
    reports_.back().reason = "cannot write " + local.text() + ": " + std::strerror(errno);
    return false;
}

bool ReceivingFiles::write(const char* bytes, std::size_t count) {
    if (!open_.isOpen() || reports_.empty()) return false;
    if (!writeAll(open_.get(), std::string_view(bytes, count))) {
        reports_.back().reason = "cannot write " + reports_.back().name.text() + ": " + std::strerror(errno);
        return false;
    }
    reports_.back().bytes += count;
    return true;
}

void ReceivingFiles::end(bool whole, const std::string& reason) {
    if (reports_.empty() || reports_.back().ended) return;
    EngineFileReport& report = reports_.back();
    report.ended = true;
    // The date goes on after the last write, which would move it; a date that cannot be set
    // leaves the file whole.
    if (whole && modified_ && open_.isOpen()) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*modified_), 0}};
        futimens(open_.get(), times);
    }
    const bool closed = open_.isOpen() && close(open_.release()) == 0;
    report.whole = whole && closed && report.reason.empty();
    if (!report.whole && report.reason.empty()) report.reason = closed ? reason : "cannot write " + report.name.text();
    report.seconds = secondsSince(began_);
}

}  // namespace drivers
