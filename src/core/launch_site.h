// Operating-system independent code only: where a failed launch was called from, as the
// fatal-error report shows it.
#pragma once

#include <cstdint>

/// The area the code was loaded into, and the place in it just after the launch call; each
/// host fills it in its own way (`platform::launchSite`).
struct LaunchSite {
    std::uint16_t codeArea = 0;
    std::uint16_t offset = 0;
};
