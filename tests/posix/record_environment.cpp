// A stand-in interpreter that writes the environment it was started with, unchanged and in
// its order, to the file that its XH_ENV_RECORD entry names: each entry followed by a NUL.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main() {
    const char* const record = getenv("XH_ENV_RECORD");
    if (record == nullptr) return 125;
    const int file = open(record, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return 125;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const size_t length = strlen(*entry) + 1;  // with its NUL
        if (write(file, *entry, length) != static_cast<ssize_t>(length)) return 125;
    }
    return close(file) == 0 ? 0 : 125;
}
