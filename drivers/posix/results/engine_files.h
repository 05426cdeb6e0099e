// The files of a transfer that a protocol engine of the drivers' own runs: a source that reads
// the files of the request, a sink that writes what arrives into the working folder, and what
// each says became of every file, for the verdicts. A received file lands in the working
// folder first, under its name made printable, and is stored from there as every received
// file is (working_folder.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/descriptor.h"
#include "base/printable.h"
#include "protocols/engine.h"

namespace drivers {

/// What the engine said of one file.
struct EngineFileReport {
    PrintableName name;  // a sent file as given; a received one as it lies in the working folder
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> size;  // as known: a sent file's, a received one's as announced
    bool ended = false;
    bool whole = false;
    std::string reason;  // why not whole
    double seconds = 0;
};

/// The files of the request, read one after the other.
class SendingFiles : public protocols::FileSource {
public:
    explicit SendingFiles(std::vector<std::string> names) : names_(std::move(names)) {}
    std::optional<protocols::OutgoingFile> next() override;
    std::size_t read(std::uint64_t offset, char* into, std::size_t count) override;
    bool failed() const override { return failed_; }
    void end(bool whole, const std::string& reason) override;

    const std::vector<EngineFileReport>& reports() const { return reports_; }

private:
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    Descriptor open_;
    bool failed_ = false;
    std::vector<EngineFileReport> reports_;
    std::chrono::steady_clock::time_point began_;
    std::optional<std::int64_t> modified_;  // the open file's date, when the sender gave one
};

/// Files written into `folder` (the working folder), never through a link, never over another.
class ReceivingFiles : public protocols::FileSink {
public:
    explicit ReceivingFiles(std::string folder) : folder_(std::move(folder)) {}
    bool begin(const std::string& name, std::optional<std::uint64_t> size) override;
    bool write(const char* bytes, std::size_t count) override;
    void end(bool whole, const std::string& reason) override;
    /// The stored file takes the sender's date when it ends whole.
    void dated(std::int64_t modifiedSeconds) override { modified_ = modifiedSeconds; }

    const std::vector<EngineFileReport>& reports() const { return reports_; }

private:
    std::string folder_;
    Descriptor open_;
    std::vector<EngineFileReport> reports_;
    std::chrono::steady_clock::time_point began_;
    std::optional<std::int64_t> modified_;  // the open file's date, when the sender gave one
};

/// The name a received file gets in the working folder: its last part, made printable, never
/// empty, "." or ".."; the first of NAME, NAME.1 ... not yet among `taken`, each shortened to
/// a file name's limit as the store shortens it (working_folder.h). The sink makes every
/// received name here, so that every output of it takes the cleaned one.
PrintableName workingName(const std::string& sent, const std::vector<EngineFileReport>& taken);

}  // namespace drivers
