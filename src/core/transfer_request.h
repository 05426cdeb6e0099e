// Operating-system independent code only: the request of one run, as the command tail gives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text_view.h"

inline constexpr std::size_t MaxCommandWords = 30;
inline constexpr std::size_t MaxFileNames = 20;

/// What the parser could not hold: the request is then refused before anything is launched.
enum class CapacityError : std::uint8_t { None, TooManyWords, TooManyFileNames };

/// The file names in command-line order; a name may be empty.
struct FileNames {
    TextView names[MaxFileNames];
    std::size_t count = 0;
};

/// The request of one run. Every text is a view into the command tail, which lives for the
/// whole run. The commands' `fileList` is built from `fileNames`: each name after one blank.
struct TransferRequest {
    TextView baud;
    TextView port;
    TextView mode;      // 0 or 1 character
    TextView protocol;  // 0 to 3 characters
    FileNames fileNames;
    CapacityError capacityError = CapacityError::None;
};
