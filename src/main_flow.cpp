// Operating-system independent code only: the main flow of one run. It alone calls both intake
// (the tail, the console lines) and dispatch (the steps).
#include "main_flow.h"

#include "core/exit_status.h"
#include "dispatch/transfer_steps.h"
#include "intake/command_tail.h"
#include "intake/console_output.h"
#include "intake/console_texts.h"
#include "platform/platform.h"

void runXferhub() {
    openConsole();
    const platform::SystemCommandTail tail = platform::systemCommandTail();
    const TransferRequest request =
        parseCommandTail(trimCommandTail(tail.text, tail.upperCaseWholeTail, tail.wordSeparator), tail.wordSeparator);
    printBanner();

    switch (request.capacityError) {
    case CapacityError::TooManyWords: writeLine(tooManyWordsLine); platform::endProcess(ExitNothingLaunched);
    case CapacityError::TooManyFileNames: writeLine(tooManyFileNamesLine); platform::endProcess(ExitNothingLaunched);
    case CapacityError::None: break;
    }

    int status = ExitSuccess;
    if (request.mode == TextView("S")) status = runSendStep(request, inputAndOutputAreConsole());
    else if (request.mode == TextView("R")) status = runReceiveStep(request, inputAndOutputAreConsole());
    else printUsage();
    platform::endProcess(status);
}
