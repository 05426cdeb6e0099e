// Operating-system independent code only: the text types that every layer shares. Built for
// every host, 16-bit DOS included.
#pragma once

#include <cstddef>

/// A read-only run of single-byte characters that it does not own. Comparisons are exact:
/// same length, same bytes.
struct TextView {
    const char* data = nullptr;
    std::size_t length = 0;

    constexpr TextView() = default;
    constexpr TextView(const char* text, std::size_t size) : data(text), length(size) {}
    template <std::size_t N>
    constexpr TextView(const char (&literal)[N]) : data(literal), length(N - 1) {}

    constexpr bool empty() const { return length == 0; }
    constexpr char operator[](std::size_t index) const { return data[index]; }

    /// The characters from `from` on, at most `count` of them; shorter or empty past the end.
    constexpr TextView slice(std::size_t from, std::size_t count = static_cast<std::size_t>(-1)) const {
        if (from >= length) return TextView(data + length, 0);
        const std::size_t rest = length - from;
        return TextView(data + from, count < rest ? count : rest);
    }

    constexpr bool startsWith(TextView prefix) const {
        return length >= prefix.length && slice(0, prefix.length) == prefix;
    }

    friend constexpr bool operator==(TextView a, TextView b) {
        if (a.length != b.length) return false;
        for (std::size_t i = 0; i < a.length; ++i)
            if (a.data[i] != b.data[i]) return false;
        return true;
    }
};

/// A text that the parser may change in place: the tail's letters are upper-cased where they
/// stand, so the request's views need no copies.
struct MutableText {
    char* data = nullptr;
    std::size_t length = 0;
};

/// Every line the program writes ends so, on every host.
constexpr TextView LineEnd = "\r\n";

/// Only the letters a to z change; codes 128 to 255 and everything else pass unchanged.
constexpr char toUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

/// A bounded text built in a fixed array; what does not fit is counted, never written.
template <std::size_t Capacity>
struct FixedText {
    char bytes[Capacity];
    std::size_t length = 0;
    bool overflowed = false;

    constexpr void append(char c) {
        if (length < Capacity) bytes[length++] = c;
        else overflowed = true;
    }
    constexpr void append(TextView text) {
        for (std::size_t i = 0; i < text.length; ++i) append(text[i]);
    }
    constexpr TextView view() const { return TextView(bytes, length); }
};
