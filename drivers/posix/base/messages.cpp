// The messages' one way out.
#include "base/messages.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/descriptor.h"
#include "base/io.h"

namespace drivers {
namespace {

bool quiet = false;

}  // namespace

void quietStandardError(bool on) { quiet = on; }

bool standardErrorQuiet() { return quiet; }

bool progressOnStandardError() { return !quiet && isatty(STDERR_FILENO) == 1; }

std::string appendToMessagesFile(const std::string& path, std::string_view line) {
    const Descriptor file{open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666)};
    if (!file.isOpen()) return "cannot open " + path + ": " + std::strerror(errno);
    std::string text(line);
    text += '\n';
    // One write, so that lines of runs sharing the file never interleave.
    const ssize_t written = write(file.get(), text.data(), text.size());
    if (written < 0) return "cannot write " + path + ": " + std::strerror(errno);
    if (static_cast<std::size_t>(written) != text.size()) return path + " took only part of a line";
    return {};
}

void say(std::string_view line) {
    if (!quiet) {
        std::string text(line);
        text += '\n';
        writeAll(STDERR_FILENO, text);
        return;
    }
    const char* path = std::getenv("XFERHUB_MESSAGES");
    if (path != nullptr && path[0] != '\0') appendToMessagesFile(path, line);
}

}  // namespace drivers
