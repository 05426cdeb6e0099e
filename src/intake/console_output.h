// Operating-system independent code only: this header is built for every host, 16-bit DOS included.
#pragma once

#include "intake/text_view.h"

inline constexpr TextView LineEnd = "\r\n";

/// Asks the host once, at start-up, whether standard input and output are the console.
void openConsole();

/// True when both standard input and standard output are the console.
bool inputAndOutputAreConsole();

/// Writes the text and CR LF. On a console that wraps as soon as a row is full, a line that
/// fills the row exactly is written without its line end, which would add an empty row.
void writeLine(TextView text);
