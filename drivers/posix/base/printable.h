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

}  // namespace drivers
