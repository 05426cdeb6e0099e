// A board's own list of files: a name that begins with '@' stands for the names a list file
// holds, as DSZ has always taken them ("sz @LISTFILE"). The grammars leave each "@LIST" among
// the files to send; before the line is touched the driver reads the lists and puts their
// names in its place. A file whose own name begins with '@' is named ./@NAME.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/transfer_plan.h"

namespace drivers {

/// At most this many files to send in one run, lists and named files together.
inline constexpr std::size_t MostFilesToSend = 10000;
/// A list file longer than this is refused unread (10,000 names of about 400 bytes).
inline constexpr std::size_t LongestFileList = 4 * 1024 * 1024;

/// The word names a list file: it begins with '@' and has more after it.
bool isFileList(const std::string& word);

/// A one-file protocol's refusal of a list among `files` ("WHO sends one file at a time, not a
/// list"), or "" when none is one.
std::string refuseFileLists(const std::vector<std::string>& files, const std::string& oneFileAtATime);

/// The names a list's text holds, in order: one a line, ended by LF or CR LF (one CR at a
/// line's end is dropped); every other byte, blanks at either end included, is the name's;
/// an empty line is skipped; the last line needs no line end. `list` is the "@LIST" word, for
/// the messages. Returns what is wrong (a NUL byte), or "".
std::string namesOfList(std::string_view text, const std::string& list, std::vector<std::string>& names);

/// Reads the list file at `path` into `text`; returns what is wrong ("No such file or
/// directory"), or "".
using ListReader = std::function<std::string(const std::string& path, std::string& text)>;

/// Puts the names of each "@LIST" among the plan's files to send in its place, and in the
/// program's arguments where the names travel there (sz takes them after "--"). Pure but for
/// `read`. Returns what is wrong (a list that cannot be read or names no file, more than
/// MostFilesToSend files), or "".
std::string expandFileLists(TransferPlan& plan, const ListReader& read);

/// The same, reading the list files themselves (at most LongestFileList bytes each), and then
/// making sure the program's arguments and the environment fit what exec takes.
std::string readFileLists(TransferPlan& plan);

}  // namespace drivers
