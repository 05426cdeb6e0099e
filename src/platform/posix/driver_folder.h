// The POSIX host: an installed xferhub finds its own drivers. It hands the interpreter a PATH
// that ends in its driver folder (PREFIX/libexec/xferhub beside PREFIX/bin/xferhub, found from
// where the executable is), so the DSZ and PCKERMIT installed with it serve a request with no
// setting, while a program of the same name earlier on PATH still wins.
#pragma once

#include <cstddef>

namespace platform::posix {

/// For an executable at `executablePath` (absolute, links resolved) that lies in PREFIX/BINDIR:
/// PREFIX/DRIVERDIR, BINDIR and DRIVERDIR being the install's ("bin", "libexec/xferhub").
/// Writes it with its NUL to `folder` and returns true; false, nothing written, when the
/// executable lies elsewhere or the folder's name does not fit `capacity`.
bool installedDriverFolder(const char* executablePath, char* folder, std::size_t capacity);

/// A copy of `environment` whose first "PATH=" entry has ":" and `folder` added at its end;
/// with no PATH entry, "PATH=" `defaultPath` ":" `folder` is added last. The other entries
/// are the same pointers, in the same order. One block from malloc (free it once); null when
/// memory runs out.
char** environmentWithFolderOnPath(char* const* environment, const char* folder, const char* defaultPath);

/// Sets `handedOn` to the environment to hand the interpreter: `environment` itself unless
/// this executable is installed and its driver folder exists, else its copy with that folder
/// on PATH (free it when it is not `environment`). False when memory runs out.
bool interpreterEnvironment(char** environment, char**& handedOn);

}  // namespace platform::posix
