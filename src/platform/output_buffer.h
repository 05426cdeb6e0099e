// What the POSIX and Windows hosts share: standard output gathered and written in few calls.
#pragma once

#include <cstddef>

#include "core/text_view.h"

namespace platform {

/// Standard output written through `WriteAll`, which writes every byte it is given or gives up
/// (there is nowhere left to report a failure). The host flushes it before the interpreter
/// starts and at the end; the report goes straight through.
template <void (*WriteAll)(const char* bytes, std::size_t length)>
class OutputBuffer {
public:
    void write(TextView text) {
        if (text.length > Capacity - length_) flush();
        if (text.length > Capacity) {
            WriteAll(text.data, text.length);
            return;
        }
        for (std::size_t i = 0; i < text.length; ++i) bytes_[length_ + i] = text[i];
        length_ += text.length;
    }

    /// What was gathered so far, then `text` at once.
    void writeThrough(TextView text) {
        flush();
        WriteAll(text.data, text.length);
    }

    void flush() {
        WriteAll(bytes_, length_);
        length_ = 0;
    }

private:
    static constexpr std::size_t Capacity = 4096;
    char bytes_[Capacity];
    std::size_t length_ = 0;
};

}  // namespace platform
