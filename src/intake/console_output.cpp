// Operating-system independent code only: the console lines that the program writes itself.
#include "intake/console_output.h"

#include "platform/platform.h"

namespace {
// Filled once by openConsole; zero until then, so nothing is assumed about the console.
platform::ConsoleInfo consoleInfo;
}  // namespace

void openConsole() { consoleInfo = platform::queryConsole(); }

bool inputAndOutputAreConsole() { return consoleInfo.inputIsConsole && consoleInfo.outputIsConsole; }

void writeLine(TextView text) {
    platform::writeOutput(text);
    const bool fillsWrappingRow =
        consoleInfo.outputIsConsole && consoleInfo.wrapColumns != 0 && text.length == consoleInfo.wrapColumns;
    if (!fillsWrappingRow) platform::writeOutput(LineEnd);
}
