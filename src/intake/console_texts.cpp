// Operating-system independent code only: the banner and the usage screen.
#include "intake/console_texts.h"

#include "intake/console_output.h"

namespace {
template <std::size_t N>
void writeLines(const TextView (&lines)[N]) {
    for (const TextView& line : lines) writeLine(line);
}
}  // namespace

void printBanner() { writeLines(bannerLines); }

void printUsage() { writeLines(usageLines); }
