// Operating-system independent code only: the send and receive steps.
#pragma once

#include "core/transfer_request.h"

/// Builds the send (receive) command and launches it; returns the interpreter's status, or
/// `ExitNothingLaunched` when the table has no row for the protocol (nothing is printed).
/// `withPrompt`: input and output are the console, for the fatal-error report.
int runSendStep(const TransferRequest& request, bool withPrompt);
int runReceiveStep(const TransferRequest& request, bool withPrompt);
