// Operating-system independent code only: this header is built for every host, 16-bit DOS included.
#pragma once

#include "intake/transfer_request.h"

/// Each name preceded by one blank, in order: A.ZIP and B.ZIP give " A.ZIP B.ZIP".
FileList buildFileList(const FileNames& fileNames);

/// One whole run: parse, banner, file list, then the send step, the receive step or the
/// usage screen, and the program end. Never returns.
[[noreturn]] void runXferhub();
