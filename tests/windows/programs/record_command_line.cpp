// Test stand-in for the interpreter and for the outside programs: appends its exact command
// line (GetCommandLineA) to the file that XFERHUB_RECORD names, writes XFERHUB_SAY and a line
// end to standard output when that is set, and ends with the status XFERHUB_EXIT_STATUS gives
// (decimal, 0 when unset).
//
// With XFERHUB_READY set it then makes that file and waits for a Ctrl+C or Ctrl+Break, at most
// XFERHUB_WAIT_MS milliseconds. With XFERHUB_IGNORE_INTERRUPTS set it catches them, adds
// "+interrupted" (or "+timeout" when none came) to the record and goes on; otherwise the
// system's handling ends it.
#include <windows.h>

namespace {

DWORD variable(const char* name, char* value, DWORD capacity) {
    const DWORD length = GetEnvironmentVariableA(name, value, capacity);
    return length < capacity ? length : 0;
}

void writeAll(HANDLE file, const char* bytes, DWORD length) {
    DWORD written = 0;
    while (length > 0 && WriteFile(file, bytes, length, &written, nullptr) && written > 0) {
        bytes += written;
        length -= written;
    }
}

DWORD number(const char* name) {
    char digits[16];
    const DWORD length = variable(name, digits, sizeof digits);
    DWORD value = 0;
    for (DWORD i = 0; i < length && digits[i] >= '0' && digits[i] <= '9'; ++i) value = value * 10 + (digits[i] - '0');
    return value;
}

HANDLE interrupted = nullptr;

BOOL WINAPI catchInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(interrupted);
    return TRUE;
}

void waitForInterrupt(const char* readyFile, const char* recordFile) {
    interrupted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char ignore[2];
    const bool catchIt = variable("XFERHUB_IGNORE_INTERRUPTS", ignore, sizeof ignore) > 0;
    if (catchIt) SetConsoleCtrlHandler(catchInterrupt, TRUE);
    CloseHandle(CreateFileA(readyFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool came = WaitForSingleObject(interrupted, number("XFERHUB_WAIT_MS")) == WAIT_OBJECT_0;
    if (!catchIt || recordFile[0] == '\0') return;
    const HANDLE record = CreateFileA(recordFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const char* const outcome = came ? "+interrupted" : "+timeout";
    writeAll(record, outcome, static_cast<DWORD>(lstrlenA(outcome)));
    CloseHandle(record);
}

}  // namespace

int main() {
    static char value[32768];
    static char recordFile[32768];
    if (variable("XFERHUB_RECORD", recordFile, sizeof recordFile) > 0) {
        const HANDLE record = CreateFileA(recordFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (record == INVALID_HANDLE_VALUE) return 99;
        const char* const line = GetCommandLineA();
        writeAll(record, line, static_cast<DWORD>(lstrlenA(line)));
        CloseHandle(record);
    }
    if (const DWORD length = variable("XFERHUB_SAY", value, sizeof value); length > 0) {
        writeAll(GetStdHandle(STD_OUTPUT_HANDLE), value, length);
        writeAll(GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2);
    }
    if (variable("XFERHUB_READY", value, sizeof value) > 0) waitForInterrupt(value, recordFile);
    return static_cast<int>(number("XFERHUB_EXIT_STATUS"));
}
