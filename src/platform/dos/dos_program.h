// What the two parts of the DOS host share: the program segment prefix, the numbers the
// linker script defines, and what the resident part (resident/) keeps for the launch and the
// program end.
#pragma once

#include <cstdint>

#include "core/driver_command.h"
#include "core/launch_site.h"
#include "core/text_view.h"

namespace platform::dos {

/// The 256 bytes DOS places in front of a program: offset 0 of the program's segment.
struct ProgramSegmentPrefix {
    std::uint8_t exitCall[2];        // 0x00
    std::uint16_t memoryEndSegment;  // 0x02: first segment beyond the program's block
    std::uint8_t reserved1[0x2C - 0x04];
    std::uint16_t environmentSegment;  // 0x2C
    std::uint8_t reserved2[0x5C - 0x2E];
    std::uint8_t firstFcb[0x10];   // 0x5C
    std::uint8_t secondFcb[0x14];  // 0x6C
    std::uint8_t tailLength;       // 0x80: not consulted
    char tail[0x7F];               // 0x81: the command tail, ended by CR
};
static_assert(sizeof(ProgramSegmentPrefix) == 0x100);

extern "C" {
/// Placed at offset 0 by the linker script.
extern ProgramSegmentPrefix programSegmentPrefix;
/// Paragraphs from the PSP to the top of the launch stack: what stays allocated during a launch.
extern const char __resident_paragraphs[];
}

/// The Ctrl-Break setting found at start-up, given back at the end.
extern std::uint8_t breakStateAtStart;

/// What the host does before the core runs: keeps the Ctrl-Break setting and copies the
/// environment.
void startUp();

/// A far address, for the path handed to EXEC.
struct FarText {
    std::uint16_t segment;
    std::uint16_t offset;
};

/// The block that EXEC (AX=4B00h) reads: environment, command tail and the two FCBs.
struct [[gnu::packed]] ExecParameters {
    std::uint16_t environmentSegment;  // 0: a copy of ours
    std::uint16_t tailOffset, tailSegment;
    std::uint16_t firstFcbOffset, firstFcbSegment;
    std::uint16_t secondFcbOffset, secondFcbSegment;
};

/// Everything EXEC reads.
struct ExecRequest {
    FarText path;
    ExecParameters parameters;
    std::uint8_t tailCount;                         // 3 + the command's length
    char tailText[3 + MaxDriverCommandLength + 1];  // "/C ", the command, CR
};

/// Fills `request` for the interpreter at `path` and the command; false when the launch is
/// refused: a command longer than 124 characters, a field value holding `<`, `>` or `|`
/// (COMMAND.COM cannot quote them), or a path that cannot be handed over as ASCIIZ.
bool prepareExec(TextView path, const DriverCommand& command, ExecRequest& request);

/// Everything the launch needs once memory is handed back: filled by startInterpreter, kept in
/// the resident part.
struct PreparedLaunch {
    ExecRequest exec;
    LaunchReport report;
};
extern PreparedLaunch preparedLaunch;

/// Run on the launch stack (`runOnLaunchStack`), once the frames of the core, the request and
/// the command included, are given up: hands back all memory but the resident part and runs
/// `preparedLaunch`. Ends the program with the interpreter's return code, or with the report
/// of a failed start.
[[noreturn]] void launchPrepared();

/// The interpreter when no COMSPEC is set, kept with the resident part: EXEC reads it after
/// memory is handed back.
extern const char defaultInterpreter[13];

}  // namespace platform::dos
