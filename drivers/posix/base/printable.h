// The one rule for every text the drivers show or log that a far end may have chosen: a
// received name, a program's words about it. A sender's control characters would otherwise add
// a line to DSZLOG, break its fields, or reach the user's terminal as a control sequence.
#pragma once

#include <string>
#include <string_view>

namespace drivers {

/// `text` with each control character made '_': the C0 controls (tab and line ends included),
/// DEL, and the C1 controls as UTF-8 writes them (C2 80 to C2 9F, one '_' each); and each byte
/// that is not part of a well-formed UTF-8 sequence made '_' as well (a single 0x9B is CSI on
/// an 8-bit terminal). Every other character is kept, blanks too.
std::string printable(std::string_view text);

/// A name a far end or a caller chose (of a file, or the path it was stored at), made
/// printable() once where it enters the results: the summary and progress lines, DSZLOG and the
/// store take this type, so that no output can show, log or store a name that was not cleaned.
/// The one way to make one is the cleaning.
class PrintableName {
public:
    PrintableName() = default;
    /// `name` made printable().
    explicit PrintableName(std::string_view name);

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    bool operator==(const PrintableName& other) const = default;
    bool operator==(std::string_view other) const { return text_ == other; }

private:
    std::string text_;
};

}  // namespace drivers
