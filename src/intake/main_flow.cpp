// Operating-system independent code only: the main flow of one run.
#include "intake/main_flow.h"

#include "dispatch/launch.h"
#include "dispatch/transfer_steps.h"
#include "intake/command_tail.h"
#include "intake/console_output.h"
#include "intake/console_texts.h"

FileList buildFileList(const FileNames& fileNames) { return FileList{fileNames.names, fileNames.count}; }

void runXferhub() {
    openConsole();
    TransferRequest request = parseCommandTail();
    printBanner();
    // Set once `request` is in its final place, as the list points into it.
    request.fileList = buildFileList(request.fileNames);

    switch (request.capacityError) {
    // Without a break, this case relies on endProgram not returning.
    case CapacityError::TooManyWords: writeLine(tooManyWordsLine); endProgram(ExitNothingLaunched);
    case CapacityError::TooManyFileNames: writeLine(tooManyFileNamesLine); endProgram(ExitNothingLaunched);
    case CapacityError::None: break;
    }

    int status = ExitSuccess;
    // MODE=SEND is cut to S; a missing or unknown mode shows the usage and keeps ExitSuccess.
    if (request.mode == TextView("S")) status = runSendStep(request);
    else if (request.mode == TextView("R")) status = runReceiveStep(request);
    else printUsage();
    endProgram(status);
}
