// The POSIX host: the driver folder of an installed xferhub, put at the end of the PATH that
// the interpreter gets. Git finds its exec-path the same way: the executable's own path, less
// its bin folder, is the prefix the other installed parts are found under.
#include "platform/posix/driver_folder.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// XFERHUB_BINDIR and XFERHUB_DRIVERDIR come from the build: the folders relative to the
// install prefix, empty when either is absolute.

namespace platform::posix {

bool installedDriverFolder(const char* executablePath, char* folder, std::size_t capacity) {
    static const char binFolder[] = "/" XFERHUB_BINDIR;
    static const char driverFolder[] = "/" XFERHUB_DRIVERDIR;
    if (sizeof binFolder == 2 || sizeof driverFolder == 2) return false;
    const char* const lastSlash = strrchr(executablePath, '/');
    if (lastSlash == nullptr) return false;
    const std::size_t folderLength = static_cast<std::size_t>(lastSlash - executablePath);
    const std::size_t binLength = sizeof binFolder - 1;
    if (folderLength < binLength || memcmp(lastSlash - binLength, binFolder, binLength) != 0) return false;
    const std::size_t prefixLength = folderLength - binLength;
    if (prefixLength + sizeof driverFolder > capacity) return false;
    memcpy(folder, executablePath, prefixLength);
    memcpy(folder + prefixLength, driverFolder, sizeof driverFolder);
    return true;
}

char** environmentWithFolderOnPath(char* const* environment, const char* folder, const char* defaultPath) {
    static const char pathName[] = "PATH=";
    std::size_t count = 0;
    std::size_t pathIndex = static_cast<std::size_t>(-1);
    for (; environment[count] != nullptr; ++count) {
        if (pathIndex == static_cast<std::size_t>(-1) &&
            strncmp(environment[count], pathName, sizeof pathName - 1) == 0)
            pathIndex = count;
    }
    const bool pathFound = pathIndex != static_cast<std::size_t>(-1);
    const char* const oldPath = pathFound ? environment[pathIndex] + sizeof pathName - 1 : defaultPath;
    const std::size_t slots = count + (pathFound ? 1 : 2);  // the entries, a new PATH if none, the null

    // The array and the new entry in one block.
    const std::size_t entryLength = sizeof pathName - 1 + strlen(oldPath) + 1 + strlen(folder);
    char* const block = static_cast<char*>(malloc(slots * sizeof(char*) + entryLength + 1));
    if (block == nullptr) return nullptr;
    char** const copy = reinterpret_cast<char**>(block);
    char* const entry = block + slots * sizeof(char*);
    char* at = entry;
    const auto append = [&at](const char* part) {
        const std::size_t length = strlen(part);
        memcpy(at, part, length);
        at += length;
    };
    append(pathName);
    append(oldPath);
    append(":");
    append(folder);
    *at = '\0';

    for (std::size_t i = 0; i < count; ++i) copy[i] = environment[i];
    if (pathFound) copy[pathIndex] = entry;
    else copy[count] = entry;
    copy[slots - 1] = nullptr;
    return copy;
}

bool interpreterEnvironment(char** environment, char**& handedOn) {
    handedOn = environment;
    // Linux names the running executable, its links resolved, in /proc/self/exe.
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) return true;
    executable[length] = '\0';
    char folder[PATH_MAX];
    if (!installedDriverFolder(executable, folder, sizeof folder)) return true;
    struct stat status;
    if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) return true;

    // With no PATH at all, sh would search the system's default one: keep that in front.
    char defaultPath[256] = "/usr/bin:/bin";
    const std::size_t needed = confstr(_CS_PATH, nullptr, 0);
    if (needed > 0 && needed <= sizeof defaultPath) confstr(_CS_PATH, defaultPath, sizeof defaultPath);
    static char* const empty[] = {nullptr};
    handedOn = environmentWithFolderOnPath(environment != nullptr ? environment : empty, folder, defaultPath);
    return handedOn != nullptr;
}

}  // namespace platform::posix
