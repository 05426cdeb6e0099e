// Operating-system independent code only: the console lines that the program writes itself.
#pragma once

#include "core/text_view.h"

/// Asks the host once, at start-up, whether standard input and output are the console.
void openConsole();

/// True when both standard input and standard output are the console.
bool inputAndOutputAreConsole();

/// Writes the text and CR LF. On a console that wraps as soon as a row is full, a line that
/// fills the row exactly is written without its line end, which would add an empty row.
void writeLine(TextView text);
