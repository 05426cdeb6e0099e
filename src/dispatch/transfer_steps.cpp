// Operating-system independent code only: the send and receive steps.
#include "dispatch/transfer_steps.h"

#include "core/exit_status.h"
#include "dispatch/command_tables.h"
#include "dispatch/launch.h"

// Each step calls launchDriver from its own place, so that a fatal report tells them apart;
// neither may be inlined into the other's caller or merged with it.
[[gnu::noinline]] int runSendStep(const TransferRequest& request, bool withPrompt) {
    const DriverCommand command = buildSendCommand(request);
    if (command.empty()) return ExitNothingLaunched;
    return launchDriver(command, withPrompt);
}

[[gnu::noinline]] int runReceiveStep(const TransferRequest& request, bool withPrompt) {
    const DriverCommand command = buildReceiveCommand(request);
    if (command.empty()) return ExitNothingLaunched;
    return launchDriver(command, withPrompt);
}
