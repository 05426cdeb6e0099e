// Operating-system independent code only: the exit statuses that the program itself chooses.
#pragma once

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitNothingLaunched = 2;  // no such protocol in the table, or too many words or names
inline constexpr int ExitFatalReport = 126;    // the fatal-error report was written
