// The speeds a serial line can be set to: one table, read by the argument check and by the
// line setup.
#pragma once

#include <termios.h>

namespace drivers {

/// True for the bits per second that a serial line of this system can run at.
bool isSupportedSpeed(unsigned bitsPerSecond);

/// The highest of them: the bound of BAUD= on every line kind.
unsigned highestSpeed();

/// The termios constant of a supported speed; B0 for any other.
speed_t speedConstant(unsigned bitsPerSecond);

}  // namespace drivers
