// Where a driver's messages go: its standard error, unless standard error is the line itself
// (a board that runs the driver on one pseudo-terminal or socket for all three streams). Then
// nothing at all is written to it, from the start of the run to its end, since every byte would
// reach the caller inside the protocol's stream; the lines go to the file XFERHUB_MESSAGES
// names, appended to, or nowhere (the exit status and DSZLOG still say how the transfer went).
#pragma once

#include <string>
#include <string_view>

namespace drivers {

/// From now on standard error is the line (`quiet`): nothing more is written to it; or again
/// standard error.
void quietStandardError(bool quiet = true);
/// Whether quietStandardError() was called.
bool standardErrorQuiet();
/// Whether standard error is a terminal the driver may draw its progress line on: a terminal,
/// and not the line.
bool progressOnStandardError();

/// One message line (its line end added): on standard error, or in the messages file when
/// standard error is the line. A messages file that cannot be written loses the line.
void say(std::string_view line);

/// Appends `line` and a line end to the file at `path`, created when missing (0666 under the
/// umask) and never through a symbolic link in its last part. Returns "" or why it could not.
std::string appendToMessagesFile(const std::string& path, std::string_view line);

}  // namespace drivers
