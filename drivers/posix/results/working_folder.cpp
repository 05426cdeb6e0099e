// The private working folder, and storing a whole file under the first free name.
#include "results/working_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/descriptor.h"

namespace drivers {
namespace {

// The precise clock: the file system stamps a change finer than time() reads, so time() can
// still show the second before a change just made.
std::int64_t secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// Removes every entry of `folder` (one level down as well), then the folder.
void removeFolder(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (listing != nullptr) {
        std::vector<std::string> names;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(listing);
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            struct stat status {};
            if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) removeFolder(path);
            else unlink(path.c_str());
        }
    }
    rmdir(folder.c_str());
}

constexpr char FolderPrefix[] = ".xferhub-";
constexpr std::size_t FolderNameLength = sizeof FolderPrefix - 1 + 6;  // mkdtemp's XXXXXX

// Whether a byte begins a character in UTF-8 (is no continuation byte).
bool beginsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// Copies `from` to a new file `to` that must not exist yet, for a move across file systems.
int copyToNewFile(const std::string& from, const std::string& to) {
    const Descriptor source{open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (!source.isOpen()) return errno;
    const Descriptor target{open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666)};
    if (!target.isOpen()) return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(source.get(), buffer, sizeof buffer);
        if (got == 0) {
            // The copy keeps the date the file came with, as a move does.
            struct stat status {};
            if (fstat(source.get(), &status) == 0) {
                const timespec times[2] = {status.st_atim, status.st_mtim};
                futimens(target.get(), times);
            }
            return 0;
        }
        if (got < 0 || write(target.get(), buffer, static_cast<std::size_t>(got)) != got) {
            const int error = errno != 0 ? errno : EIO;
            unlink(to.c_str());
            return error;
        }
    }
}

// Moves `from` to `to` unless `to` exists in any form (a symbolic link included). Returns 0
// or the errno; EEXIST when the name is taken.
int moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link never replaces either.
        if (link(from.c_str(), to.c_str()) != 0) return errno;
        unlink(from.c_str());
        return 0;
    }
    if (errno != EXDEV) return errno;
    if (const int error = copyToNewFile(from, to); error != 0) return error;
    unlink(from.c_str());
    return 0;
}

// What a new file gets under the umask: 0666 with the umask's bits taken away.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

WorkingFolder::~WorkingFolder() {
    if (!root_.empty()) removeFolder(root_);
}

std::string WorkingFolder::make(const std::string& near) {
    std::vector<std::string> parents{temporaryFolder()};
    if (!near.empty()) parents.insert(parents.begin(), near);
    int error = 0;
    for (const std::string& parent : parents) {
        for (std::string& removed : removeLeftoverFolders(parent)) leftovers_.push_back(std::move(removed));
        std::string pattern = parent + "/" + FolderPrefix + "XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            error = errno;
            continue;
        }
        root_ = pattern;
        // Where the file system has no locks, no other run can take the folder's lock either,
        // and so never removes it.
        lock_.reset(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (lock_.isOpen()) flock(lock_.get(), LOCK_EX | LOCK_NB);
        incoming_ = root_ + "/in";
        if (mkdir(incoming_.c_str(), 0700) == 0) return {};
        return "cannot make " + incoming_ + ": " + std::strerror(errno);
    }
    std::string where = parents.front();
    if (parents.size() > 1) where += " or " + parents.back();
    return "cannot make a working folder in " + where + ": " + std::strerror(error);
}

std::vector<std::string> removeLeftoverFolders(const std::string& parent, std::int64_t quietSeconds) {
    std::vector<std::string> removed;
    DIR* listing = opendir(parent.c_str());
    if (listing == nullptr) return removed;
    std::vector<std::string> candidates;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() == FolderNameLength && name.rfind(FolderPrefix, 0) == 0) candidates.push_back(name);
    }
    closedir(listing);
    const std::string prefix = parent == "/" ? "/" : parent + "/";
    for (const std::string& name : candidates) {
        const std::string path = prefix + name;
        const Descriptor folder{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        struct stat status {};
        if (!folder.isOpen() || fstat(folder.get(), &status) != 0 || status.st_uid != geteuid()) continue;
        if (secondsNow() - status.st_ctim.tv_sec < quietSeconds) continue;
        // Held until the folder is gone, so that no other run takes it meanwhile.
        if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
        removeFolder(path);
        removed.push_back(path);
    }
    return removed;
}

std::string nameWithSuffix(const std::string& name, unsigned suffix, std::size_t limit) {
    std::string ending;
    if (suffix > 0) ending.append(".").append(std::to_string(suffix));
    if (name.size() + ending.size() <= limit) return name + ending;
    // The extension stays when it leaves room for some of the stem.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot + ending.size() >= limit) dot = name.size();
    const std::string extension = name.substr(dot);
    std::size_t stem = limit - extension.size() - ending.size();
    while (stem > 0 && !beginsCharacter(name[stem])) --stem;
    return name.substr(0, stem) + extension + ending;
}

std::optional<std::uint64_t> WorkingFolder::sizeOf(const std::string& name) const {
    struct stat status {};
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    if (lstat((incoming_ + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

std::vector<std::string> WorkingFolder::files() const {
    std::vector<std::string> names;
    DIR* listing = opendir(incoming_.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = readdir(listing)) {
        struct stat status {};
        const std::string name = entry->d_name;
        if (lstat((incoming_ + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) names.push_back(name);
    }
    closedir(listing);
    return names;
}

WorkingFolder::Stored WorkingFolder::store(
    const std::string& workingName, const PrintableName& name, const std::string& destination) const {
    if (!sizeOf(workingName)) return Stored{{}, {}, "no file " + name.text() + " came"};
    const std::string from = incoming_ + "/" + workingName;
    // Whichever program or engine wrote it, and whatever mode the sender asked for, a stored
    // file has a new file's mode.
    {
        const Descriptor file{open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
        if (!file.isOpen() || fchmod(file.get(), newFileMode()) != 0)
            return Stored{{}, {}, "cannot set the mode of " + name.text() + ": " + std::strerror(errno)};
    }
    const std::string prefix = destination == "." ? "" : destination + "/";
    for (unsigned suffix = 0; suffix < 1000; ++suffix) {
        const std::string path = prefix + nameWithSuffix(name.text(), suffix, NAME_MAX);
        const int error = moveWithoutReplacing(from, path);
        // The destination is the caller's, and shown as printable as the name.
        if (error == 0) return Stored{path, PrintableName(path), {}};
        if (error != EEXIST) return Stored{{}, {}, "cannot store " + path + ": " + std::strerror(error)};
    }
    return Stored{{}, {}, "no free name for " + prefix + name.text()};
}

}  // namespace drivers
