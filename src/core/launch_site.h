// Operating-system independent code only: where a failed launch was called from, and what
// else its fatal-error report needs.
#pragma once

#include <cstdint>

/// The area the code was loaded into, and the place in it just after the launch call; each
/// host fills it in its own way (`platform::launchSite`).
struct LaunchSite {
    std::uint16_t codeArea = 0;
    std::uint16_t offset = 0;
};

/// What the fatal-error report of one launch needs besides its message, all known before the
/// interpreter is started: a host that hands its memory to the interpreter keeps this alone.
struct LaunchReport {
    LaunchSite site;
    bool withPrompt = false;  // input and output are the console: the prompt line follows
};
