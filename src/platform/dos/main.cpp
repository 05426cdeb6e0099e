// The DOS host's entry point, called by the start-up code once the stack is set and .bss is
// zeroed; the core reads the command tail through the seam.
#include "main_flow.h"
#include "platform/dos/dos_program.h"

extern "C" [[noreturn]] void dosMain() {
    platform::dos::startUp();
    runXferhub();
}
