// The one way into DOS: every INT 21h of the DOS host goes through `dosCall`, so no other
// file holds inline assembly. Built with -m16: code runs in real mode with 32-bit registers
// available, and every near pointer is an offset in the program's one segment.
#pragma once

#include <cstdint>

namespace platform::dos {

/// The registers handed to INT 21h and those it returns; DOS reads and writes the 16-bit
/// registers only. The offsets are fixed: dos_call.S reads and writes them by number.
struct DosRegisters {
    std::uint16_t ax = 0;     // 0
    std::uint16_t bx = 0;     // 2
    std::uint16_t cx = 0;     // 4
    std::uint16_t dx = 0;     // 6
    std::uint16_t si = 0;     // 8
    std::uint16_t di = 0;     // 10
    std::uint16_t ds = 0;     // 12; 0 means the program's own segment
    std::uint16_t es = 0;     // 14; 0 means the program's own segment
    std::uint16_t flags = 0;  // 16; only returned

    constexpr bool carry() const { return (flags & 1u) != 0; }
};
static_assert(sizeof(DosRegisters) == 18);

extern "C" {

/// INT 21h with `registers`, which then hold the registers afterwards. Survives calls that
/// destroy every register, SS:SP included (EXEC on DOS 2.x): the stack is taken back from
/// where the code segment holds it.
[[gnu::regparm(0)]] void dosCall(DosRegisters* registers);

/// Moves the stack to the launch stack at the top of the resident part and calls `function`
/// there; the frames of the caller are given up.
[[noreturn, gnu::regparm(0)]] void runOnLaunchStack(void (*function)());

/// Copies `count` bytes from `segment`:`offset` to `destination` in the program's segment.
[[gnu::regparm(0)]] void readFarBytes(
    std::uint16_t segment, std::uint16_t offset, void* destination, std::uint16_t count);

/// The segment DOS loaded the program into: its PSP, code, data and stack (a .COM program).
extern std::uint16_t programSegment;
}

/// The offset of a near pointer in the program's segment, as DOS wants it in a register.
inline std::uint16_t nearOffset(const void* pointer) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace platform::dos
