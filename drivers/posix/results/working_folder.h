// The private folder a transfer program works in. A received file is written there first and
// moved into the receiving folder only when it is whole, under the first free name (NAME,
// NAME.1, NAME.2 ...), so that a partial file never appears under its final name, an existing
// file is never overwritten and nothing is written through a symbolic link: the program finds
// an empty folder that nobody else writes to, and the move never replaces anything.
//
//   WORK/in     the program's current folder, where received files land
//   WORK/...    the driver's own files beside it (kermit's transaction log and list of files)
//
// A run holds a lock on WORK for as long as it lives: a folder whose lock nobody holds belongs
// to a run that is gone (killed outright, its machine stopped), and the next run that makes a
// working folder in the same place removes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/descriptor.h"
#include "base/printable.h"

namespace drivers {

class WorkingFolder {
public:
    WorkingFolder() = default;
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    /// Removes what is left in it (partial files) and the folder itself.
    ~WorkingFolder();

    /// Makes the folder: hidden inside `near` (".xferhub-XXXXXX") when it can, so that the
    /// final move stays on one file system, else in the temporary folder ($TMPDIR or /tmp);
    /// with `near` empty, in the temporary folder only. First removes the folders that runs
    /// which are gone left where it looks (leftovers()). Returns an empty string, or why no
    /// folder could be made.
    std::string make(const std::string& near);

    /// The folders of runs that are gone that make() removed.
    const std::vector<std::string>& leftovers() const { return leftovers_; }

    /// WORK/in, the program's folder.
    const std::string& incoming() const { return incoming_; }
    /// WORK/NAME.
    std::string beside(const std::string& name) const { return root_ + "/" + name; }

    /// The size of the regular file NAME in WORK/in, when there is one.
    std::optional<std::uint64_t> sizeOf(const std::string& name) const;

    /// The regular files in WORK/in, in no particular order.
    std::vector<std::string> files() const;

    struct Stored {
        std::string path;     // where it now is, when stored
        PrintableName shown;  // that path as the summary and DSZLOG give it
        std::string error;    // why it could not be stored, otherwise
    };
    /// Moves WORK/in/`workingName` into `destination` under the first free name: `name` (the
    /// working name made printable, printable.h), then that name with .1, .2 ... appended; it
    /// gets a new file's mode under the umask (0666 without the umask's bits), whoever wrote it.
    Stored store(const std::string& workingName, const PrintableName& name, const std::string& destination) const;

private:
    std::string root_;
    std::string incoming_;
    Descriptor lock_;  // WORK, locked while the run lives
    std::vector<std::string> leftovers_;
};

/// The name NAME.SUFFIX for the SUFFIX-th free name (0: NAME itself), within `limit` bytes: a
/// name too long for its suffix loses the end of its stem, before its extension, so that the
/// extension stays and no character is cut in two. Pure.
std::string nameWithSuffix(const std::string& name, unsigned suffix, std::size_t limit);

/// Removes the working folders in `parent` that belong to runs that are gone: the user's own
/// ".xferhub-XXXXXX" folders that no run holds locked and that have not changed for
/// `quietSeconds` (a run's lock is not yet in place in the first instants of its folder). Returns the paths
/// it removed.
std::vector<std::string> removeLeftoverFolders(const std::string& parent, std::int64_t quietSeconds = 10);

}  // namespace drivers
