// Test stand-in for the interpreter and for the outside programs: appends its exact command
// line (GetCommandLineA) to the file that XFERHUB_RECORD names, writes XFERHUB_SAY and a line
// end to standard output when that is set, and ends with the status XFERHUB_EXIT_STATUS gives
// (decimal, 0 when unset).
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

}  // namespace

int main() {
    static char value[32768];
    if (variable("XFERHUB_RECORD", value, sizeof value) > 0) {
        const HANDLE record = CreateFileA(value, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
    int status = 0;
    const DWORD length = variable("XFERHUB_EXIT_STATUS", value, sizeof value);
    for (DWORD i = 0; i < length && value[i] >= '0' && value[i] <= '9'; ++i) status = status * 10 + (value[i] - '0');
    return status;
}
