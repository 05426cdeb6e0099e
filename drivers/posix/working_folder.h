// The private folder a transfer program works in. A received file is written there first and
// moved into the receiving folder only when it is whole, under the first free name (NAME,
// NAME.1, NAME.2 ...), so that a partial file never appears under its final name, an existing
// file is never overwritten and nothing is written through a symbolic link: the program finds
// an empty folder that nobody else writes to, and the move never replaces anything.
//
//   WORK/in     the program's current folder, where received files land
//   WORK/...    the driver's own files beside it (kermit's transaction log and list of files)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace drivers {

class WorkingFolder {
public:
    WorkingFolder() = default;
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    /// Removes what is left in it (partial files) and the folder itself.
    ~WorkingFolder();

    /// Makes the folder: hidden inside `near` (".xferhub-XXXXXX") when it can, so that the
    /// final move stays on one file system, else in the temporary folder ($TMPDIR or /tmp).
    /// Returns an empty string, or why no folder could be made.
    std::string make(const std::string& near);

    /// WORK/in, the program's folder.
    const std::string& incoming() const { return incoming_; }
    /// WORK/NAME.
    std::string beside(const std::string& name) const { return root_ + "/" + name; }

    /// The size of the regular file NAME in WORK/in, when there is one.
    std::optional<std::uint64_t> sizeOf(const std::string& name) const;

    struct Stored {
        std::string path;   // where it now is, when stored
        std::string error;  // why it could not be stored, otherwise
    };
    /// Moves WORK/in/NAME into `destination` under the first free name: the name with every
    /// control character made '_', then that name with .1, .2 ... appended.
    Stored store(const std::string& name, const std::string& destination) const;

private:
    std::string root_;
    std::string incoming_;
};

/// The name a received file is stored under: control characters, with which a sender could
/// forge a line of DSZLOG or of the summary, become '_'.
std::string storableName(const std::string& name);

}  // namespace drivers
