// Operating-system independent code only: the main flow of one run, on top of intake and
// dispatch. Built for every host, 16-bit DOS included.
#pragma once

/// One whole run: parse, banner, then the send step, the receive step or the usage screen,
/// and the program end. Never returns.
[[noreturn]] void runXferhub();
