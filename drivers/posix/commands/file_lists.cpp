// A board's own list of files: reading the lists, putting their names in place of "@LIST".
#include "commands/file_lists.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/descriptor.h"

extern char** environ;

namespace drivers {

bool isFileList(const std::string& word) { return word.size() > 1 && word[0] == '@'; }

std::string refuseFileLists(const std::vector<std::string>& files, const std::string& oneFileAtATime) {
    if (std::any_of(files.begin(), files.end(), isFileList)) return oneFileAtATime + ", not a list";
    return {};
}

std::string namesOfList(std::string_view text, const std::string& list, std::vector<std::string>& names) {
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.find('\0') != std::string_view::npos)
            return "the list " + list + " holds a NUL byte on line " + std::to_string(lineNumber);
        names.emplace_back(line);
        // Counted here too, so that a list of a million short lines is not held whole.
        if (names.size() > MostFilesToSend) return "more than " + std::to_string(MostFilesToSend) + " files to send";
    }
    return {};
}

std::string expandFileLists(TransferPlan& plan, const ListReader& read) {
    const std::vector<std::string>& given = plan.filesToSend;
    if (std::none_of(given.begin(), given.end(), isFileList)) return {};
    // sz takes the names as its last arguments, after "--".
    const std::size_t count = given.size();
    const bool inArguments = plan.arguments.size() > count &&
                             plan.arguments[plan.arguments.size() - count - 1] == "--" &&
                             std::equal(given.begin(), given.end(), plan.arguments.end() - count);
    std::vector<std::string> files;
    for (const std::string& word : given) {
        if (!isFileList(word)) {
            files.push_back(word);
        } else {
            std::string text;
            if (std::string problem = read(word.substr(1), text); !problem.empty())
                return "cannot read the list " + word + ": " + problem;
            const std::size_t before = files.size();
            if (std::string problem = namesOfList(text, word, files); !problem.empty()) return problem;
            if (files.size() == before) return "the list " + word + " names no file";
        }
        if (files.size() > MostFilesToSend) return "more than " + std::to_string(MostFilesToSend) + " files to send";
    }
    if (inArguments) {
        plan.arguments.erase(plan.arguments.end() - static_cast<std::ptrdiff_t>(count), plan.arguments.end());
        plan.arguments.insert(plan.arguments.end(), files.begin(), files.end());
    }
    plan.filesToSend = std::move(files);
    return {};
}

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
