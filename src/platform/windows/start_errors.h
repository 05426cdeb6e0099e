// The Windows host: sorting the reasons of a refused start. Pure logic, built on Linux too so
// that its unit tests run there.
#pragma once

namespace platform::windows {

/// The errors of a refused start that mean lack of memory (the values of winerror.h).
inline constexpr unsigned long ErrorNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY
inline constexpr unsigned long ErrorOutOfMemory = 14;     // ERROR_OUTOFMEMORY

/// True when CreateProcess failed with `startError` for lack of memory; any other error is a
/// refusal for another reason (no such file, not a program, access denied and the like).
constexpr bool isLackOfMemory(unsigned long startError) {
    return startError == ErrorNotEnoughMemory || startError == ErrorOutOfMemory;
}

}  // namespace platform::windows
