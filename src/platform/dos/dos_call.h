// The one way into DOS: every INT 21h of the DOS host goes through `dosCall`, so no other
// file holds inline assembly. Built with -m16: code runs in real mode with 32-bit registers
// available, and every near pointer is an offset in the program's one segment.
#pragma once

#include <cstdint>

/// The registers handed to INT 21h and those it returns. The offsets are fixed: dos_call.S
/// reads and writes them by number.
struct DosRegisters {
    std::uint32_t eax = 0;    // 0
    std::uint32_t ebx = 0;    // 4
    std::uint32_t ecx = 0;    // 8
    std::uint32_t edx = 0;    // 12
    std::uint32_t esi = 0;    // 16
    std::uint32_t edi = 0;    // 20
    std::uint16_t ds = 0;     // 24; 0 means the program's own segment
    std::uint16_t es = 0;     // 26; 0 means the program's own segment
    std::uint32_t eflags = 0; // 28; only returned

    constexpr bool carry() const { return (eflags & 1u) != 0; }
    constexpr std::uint16_t ax() const { return static_cast<std::uint16_t>(eax); }
    constexpr std::uint16_t bx() const { return static_cast<std::uint16_t>(ebx); }
    constexpr std::uint16_t dx() const { return static_cast<std::uint16_t>(edx); }
};

extern "C" {

/// INT 21h with `in`, the registers afterwards in `out` (which may be `in`). Survives calls
/// that destroy every register, SS:SP included (EXEC on DOS 2.x): the stack is taken back
/// from where the code segment holds it.
[[gnu::regparm(0)]] void dosCall(const DosRegisters* in, DosRegisters* out);

/// Copies `count` bytes from `segment`:`offset` to `destination` in the program's segment.
[[gnu::regparm(0)]] void readFarBytes(std::uint16_t segment, std::uint16_t offset, void* destination, std::uint16_t count);

/// The segment DOS loaded the program into: its PSP, code, data and stack (a .COM program).
extern std::uint16_t programSegment;

}
