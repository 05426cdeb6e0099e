// A board's own list of files: reading the list files, and making sure sz can be given their
// names. Kept apart from the pure grammars.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/descriptor.h"
#include "commands/file_lists.h"

extern char** environ;

namespace drivers {
namespace {

std::string readListFile(const std::string& path, std::string& text) {
    const Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!file.isOpen()) return std::strerror(errno);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > LongestFileList) return "longer than " + std::to_string(LongestFileList) + " bytes";
    }
}

// What exec(2) would be handed for the plan's program: its words and the environment, each
// with its NUL and its pointer.
std::size_t execBytes(const TransferPlan& plan) {
    std::size_t bytes = plan.program.size() + 1 + sizeof(char*);
    for (const std::string& word : plan.arguments) bytes += word.size() + 1 + sizeof(char*);
    for (char** variable = environ; *variable != nullptr; ++variable)
        bytes += std::strlen(*variable) + 1 + sizeof(char*);
    return bytes;
}

}  // namespace

std::string readFileLists(TransferPlan& plan) {
    const std::size_t named = plan.filesToSend.size();
    if (std::string problem = expandFileLists(plan, readListFile); !problem.empty()) return problem;
    if (plan.program.empty() || plan.filesToSend.size() == named) return {};
    // sz reads no list: its names are its arguments, and exec takes only so many bytes of
    // them (a quarter of the stack's limit, 2 MB as a rule). A margin is kept for the options
    // added once the line is known.
    const long limit = sysconf(_SC_ARG_MAX);
    constexpr std::size_t margin = 8192;
    const std::size_t bytes = execBytes(plan);
    if (limit > 0 && bytes + margin > static_cast<std::size_t>(limit))
        return "the " + std::to_string(plan.filesToSend.size()) + " names take " + std::to_string(bytes) +
               " bytes on " + plan.program + "'s command line, more than the " +
               std::to_string(static_cast<std::size_t>(limit) - margin) + " it can be given";
    return {};
}

}  // namespace drivers
