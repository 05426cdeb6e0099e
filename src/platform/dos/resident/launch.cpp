// The DOS host's resident part: the launch itself, the report and the program end, which run
// once memory has been handed to the interpreter. xferhub.ld keeps this folder, the core's
// fatal report and the launch stack in the memory that stays allocated; check_resident.sh fails
// the build when they refer to anything beyond it. Every byte here is held while the outside
// program runs.
#include "dispatch/fatal_report.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_program.h"
#include "platform/platform.h"

using namespace platform::dos;

namespace {
constexpr std::uint16_t ErrorNotEnoughMemory = 8;
}  // namespace

namespace platform::dos {

std::uint8_t breakStateAtStart;
constinit PreparedLaunch preparedLaunch{};
constinit const char defaultInterpreter[] = "\\COMMAND.COM";

// Entered on the launch stack: nothing of the frames below it is touched again.
void launchPrepared() {
    const PreparedLaunch& launch = preparedLaunch;
    // Keep the PSP, this part and the launch stack; give the rest to the interpreter. A refusal
    // is no failure: EXEC then says whether memory is missing.
    DosRegisters registers;
    registers.ax = 0x4A00;  // resize memory block
    registers.bx = nearOffset(__resident_paragraphs);
    registers.es = programSegment;
    dosCall(&registers);

    registers.ax = 0x4B00;  // EXEC: load and run
    registers.bx = nearOffset(&launch.exec.parameters);
    registers.dx = launch.exec.path.offset;
    registers.ds = launch.exec.path.segment;
    registers.es = 0;
    dosCall(&registers);
    if (registers.carry())
        reportFatalError(
            registers.ax == ErrorNotEnoughMemory ? FatalError::OutOfMemory : FatalError::IllegalFunctionCall,
            launch.report);

    registers.ax = 0x4D00;  // the return code of the program that ended
    registers.ds = 0;
    dosCall(&registers);
    platform::endProcess(registers.ax & 0xFF);
}

}  // namespace platform::dos

namespace platform {

void writeReport(TextView bytes) {
    DosRegisters registers;
    for (std::size_t i = 0; i < bytes.length; ++i) {
        registers.ax = 0x0200;  // console output, one character
        registers.dx = static_cast<std::uint8_t>(bytes[i]);
        dosCall(&registers);
    }
}

void endProcess(int status) {
    DosRegisters registers;
    registers.ax = 0x3301;  // set the Ctrl-Break setting
    registers.dx = dos::breakStateAtStart;
    dosCall(&registers);
    registers.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));  // end with a return code
    dosCall(&registers);
    for (;;) {}
}

}  // namespace platform
