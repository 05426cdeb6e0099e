// A board's own list of files: putting the names a list holds in place of "@LIST".
#include "commands/file_lists.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace drivers
