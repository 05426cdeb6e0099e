// The DOS host, the part that runs once the interpreter has returned: the launch itself, the
// report, the launch site and the program end. xferhub.ld keeps this file, with the core's
// launch path, in the memory that stays allocated during the launch; the rest of the program
// is given to the interpreter and may be overwritten by it. Keep it small: every byte here is
// held while the outside program runs.
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_program.h"
#include "platform/platform.h"

namespace platform::dos {
std::uint8_t breakStateAtStart;
}  // namespace platform::dos

namespace {
constexpr std::uint16_t ErrorNotEnoughMemory = 8;

void callDos(DosRegisters& registers) { dosCall(&registers, &registers); }
}  // namespace

namespace platform {

TextView defaultInterpreterPath() { return "\\COMMAND.COM"; }

LaunchResult startInterpreter(TextView path, const DriverCommand& command) {
    dos::ExecRequest request;
    if (!dos::prepareExec(path, command, request)) return LaunchResult{LaunchOutcome::Refused, 0};

    // Keep the PSP, what runs after EXEC and the stack; give the rest to the interpreter.
    // A refusal is no failure: EXEC then says whether memory is missing.
    DosRegisters registers;
    registers.ax = 0x4A00;  // resize memory block
    registers.bx = nearOffset(__resident_paragraphs);
    registers.es = programSegment;
    callDos(registers);

    registers.ax = 0x4B00;  // EXEC: load and run
    registers.bx = nearOffset(&request.parameters);
    registers.dx = request.path.offset;
    registers.ds = request.path.segment;
    registers.es = 0;
    callDos(registers);
    if (registers.carry())
        return LaunchResult{registers.ax == ErrorNotEnoughMemory ? LaunchOutcome::OutOfMemory : LaunchOutcome::Refused, 0};

    registers.ax = 0x4D00;  // the return code of the program that ended
    registers.ds = 0;
    callDos(registers);
    return LaunchResult{LaunchOutcome::Ran, registers.ax & 0xFF};
}

void writeReport(TextView bytes) {
    DosRegisters registers;
    for (std::size_t i = 0; i < bytes.length; ++i) {
        registers.ax = 0x0200;  // console output, one character
        registers.dx = static_cast<std::uint8_t>(bytes[i]);
        callDos(registers);
    }
}

LaunchSite launchSite(const void* returnAddress) {
    return LaunchSite{programSegment, nearOffset(returnAddress)};
}

void endProcess(int status) {
    DosRegisters registers;
    registers.ax = 0x3301;  // set the Ctrl-Break setting
    registers.dx = dos::breakStateAtStart;
    callDos(registers);
    registers.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));  // end with a return code
    callDos(registers);
    for (;;) {
    }
}

}  // namespace platform
