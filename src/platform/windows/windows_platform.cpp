// The Windows host: the platform seam over the Win32 API.
#include "platform/platform.h"

#include <windows.h>

#include "platform/output_buffer.h"
#include "platform/windows/cmd_escaping.h"
#include "platform/windows/command_line.h"
#include "platform/windows/environment_block.h"
#include "platform/windows/start_errors.h"

using namespace platform::windows;

static_assert(ErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY && ErrorOutOfMemory == ERROR_OUTOFMEMORY);

namespace {

// The command line is copied, since the core upper-cases the tail in place and the system's
// copy is read again by whoever calls GetCommandLine later.
char commandLineCopy[CommandLineCapacity + 1];

// Read once, at the first lookup, and kept for the run; the system frees it at the end. It is
// the process's own copy: the interpreter gets the environment as it stands.
char* environmentBlock = nullptr;

// The interpreter's path and its command line, each with its closing NUL; CreateProcess may
// write into the line.
char interpreterPath[CommandLineCapacity + 1];
FixedText<CommandLineCapacity> interpreterLine;
char interpreterLineText[CommandLineCapacity + 1];

void writeAll(const char* bytes, std::size_t length) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (length > 0) {
        const DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(output, bytes, chunk, &written, nullptr) || written == 0) return;  // nowhere left to report it
        bytes += written;
        length -= written;
    }
}

// WriteFile passes the bytes on untranslated.
platform::OutputBuffer<writeAll> output;

// While the interpreter runs, Ctrl+C and Ctrl+Break are its business alone, as with system():
// xferhub ignores them. A handler routine, unlike the NULL handler, also covers Ctrl+Break and
// is not inherited, so the interpreter keeps the handling it would have had anyway.
BOOL WINAPI ignoreInterrupts(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

namespace platform {

SystemCommandTail systemCommandTail() {
    const char* const line = GetCommandLineA();
    std::size_t length = 0;
    while (line[length] != '\0' && length < CommandLineCapacity) {
        commandLineCopy[length] = line[length];
        ++length;
    }
    const std::size_t start = commandTailStart(TextView(commandLineCopy, length));
    return SystemCommandTail{MutableText{commandLineCopy + start, length - start}, true, ' '};
}

ConsoleInfo queryConsole() {
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool inputIsConsole = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &inputMode) != 0;
    const bool outputIsConsole = GetConsoleMode(output, &outputMode) != 0;
    // The console moves to the next row as soon as the last column is written, unless it does
    // not wrap at all or, in virtual-terminal mode, holds the wrap until the next character.
    std::uint16_t wrapColumns = 0;
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (outputIsConsole && (outputMode & ENABLE_WRAP_AT_EOL_OUTPUT) != 0 &&
        (outputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 && GetConsoleScreenBufferInfo(output, &screen) &&
        screen.dwSize.X > 0)
        wrapColumns = static_cast<std::uint16_t>(screen.dwSize.X);
    return ConsoleInfo{inputIsConsole, outputIsConsole, wrapColumns};
}

void writeOutput(TextView bytes) { output.write(bytes); }

void writeReport(TextView bytes) { output.writeThrough(bytes); }

TextView environmentEntry(std::size_t index) {
    if (environmentBlock == nullptr) {
        environmentBlock = GetEnvironmentStringsA();
        if (environmentBlock == nullptr) return TextView();
        upperCaseEnvironmentNames(environmentBlock);
    }
    return environmentBlockEntry(environmentBlock, index);
}

TextView defaultInterpreterPath() { return "\\COMMAND.COM"; }

LaunchResult startInterpreter(TextView path, const DriverCommand& command, const LaunchReport&) {
    if (path.length >= sizeof interpreterPath) return LaunchResult{LaunchOutcome::Refused, 0};
    for (std::size_t i = 0; i < path.length; ++i) interpreterPath[i] = path[i];
    interpreterPath[path.length] = '\0';
    if (!buildInterpreterCommandLine(path, command, interpreterLine)) return LaunchResult{LaunchOutcome::Refused, 0};
    for (std::size_t i = 0; i < interpreterLine.length; ++i) interpreterLineText[i] = interpreterLine.bytes[i];
    interpreterLineText[interpreterLine.length] = '\0';

    output.flush();
    SetConsoleCtrlHandler(ignoreInterrupts, TRUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The path is the program to run, as it stands: no search, nothing added. The interpreter
    // gets the standard handles and a copy of the environment.
    const BOOL started = CreateProcessA(
        interpreterPath, interpreterLineText, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    const DWORD startError = started ? 0 : GetLastError();
    DWORD exitCode = 0;
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    SetConsoleCtrlHandler(ignoreInterrupts, FALSE);

    if (!started)
        return LaunchResult{isLackOfMemory(startError) ? LaunchOutcome::OutOfMemory : LaunchOutcome::Refused, 0};
    return LaunchResult{LaunchOutcome::Ran, static_cast<int>(exitCode)};
}

LaunchSite launchSite(const void* returnAddress) {
    // Modules load at 64 KiB boundaries: the low 16 bits of the load address are always zero,
    // so the area is told by the 16 bits above them.
    const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
    const auto place = reinterpret_cast<std::uintptr_t>(returnAddress);
    return LaunchSite{static_cast<std::uint16_t>(base >> 16), static_cast<std::uint16_t>(place - base)};
}

void endProcess(int status) {
    output.flush();
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
