// Operating-system independent code only: this header is built for every host, 16-bit DOS included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "intake/text_view.h"

inline constexpr std::size_t MaxCommandWords = 30;
inline constexpr std::size_t MaxFileNames = 20;

/// What the parser could not hold: the request is then refused before anything is launched.
enum class CapacityError : std::uint8_t { None, TooManyWords, TooManyFileNames };

/// The file names in command-line order; a name may be empty.
struct FileNames {
    TextView names[MaxFileNames];
    std::size_t count = 0;
};

/// Each file name preceded by one blank, joined: a view of the names themselves, so that a
/// host can still tell each name apart when it makes them safe for its interpreter.
struct FileList {
    const TextView* names = nullptr;
    std::size_t count = 0;

    /// The number of names plus the sum of their lengths.
    constexpr std::size_t length() const {
        std::size_t total = count;
        for (std::size_t i = 0; i < count; ++i) total += names[i].length;
        return total;
    }
};

/// The request of one run. Every text is a view into the command tail, which lives for the
/// whole run; `fileList` is a view of `fileNames`, so the request stays where it was filled.
struct TransferRequest {
    TextView baud;
    TextView port;
    TextView mode;      // 0 or 1 character
    TextView protocol;  // 0 to 3 characters
    FileNames fileNames;
    FileList fileList;
    CapacityError capacityError = CapacityError::None;
};
