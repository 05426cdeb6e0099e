// Operating-system independent code only: this header is built for every host, 16-bit DOS included.
#pragma once

#include "intake/transfer_request.h"

/// Builds the send (receive) command and launches it; returns the interpreter's status, or
/// `ExitNothingLaunched` when the table has no row for the protocol (nothing is printed).
int runSendStep(const TransferRequest& request);
int runReceiveStep(const TransferRequest& request);
