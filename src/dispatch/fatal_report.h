// Operating-system independent code only: the fatal-error report and the end it leads to. On
// DOS this file's code stays in memory while the interpreter runs (src/platform/dos/xferhub.ld),
// so it calls nothing but the seam's writeReport and endProcess, and keeps its frames small.
#pragma once

#include <cstdint>

#include "core/launch_site.h"
#include "core/text_view.h"

/// The failure that ends a run; its code picks the message and is never shown.
enum class FatalError : std::uint8_t { IllegalFunctionCall = 5, OutOfMemory = 7 };

/// The report line is the message, `ReportAddressIntro` (the module name "XFERHUB " keeps
/// its blank) and the address XXXX:XXXX.
TextView fatalErrorMessage(FatalError error);
constexpr TextView ReportAddressIntro = " in module XFERHUB  at address ";

struct ReportAddress {
    char text[9];
    constexpr TextView view() const { return TextView(text, sizeof text); }
};

/// The launch site as the report shows it: four hexadecimal digits, a colon and four more.
ReportAddress formatReportAddress(LaunchSite site);

/// Writes the report (and, `report.withPrompt`, the prompt line), then ends the program with
/// `ExitFatalReport`.
[[noreturn]] void reportFatalError(FatalError error, const LaunchReport& report);
