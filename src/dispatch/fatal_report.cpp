// Operating-system independent code only: the fatal-error report and the end it leads to.
#include "dispatch/fatal_report.h"

#include "core/exit_status.h"
#include "platform/platform.h"

namespace {

// A fixed busy count: its length depends on the processor, as the prompt only needs a moment.
void pauseBriefly() {
    volatile int steps = 0;
    for (int pass = 0; pass < 200; ++pass)
        for (int step = 0; step < 1000; ++step) steps = steps + 1;
}

}  // namespace

TextView fatalErrorMessage(FatalError error) {
    return error == FatalError::OutOfMemory ? TextView("Out of memory") : TextView("Illegal function call");
}

ReportAddress formatReportAddress(LaunchSite site) {
    ReportAddress address;
    std::uint32_t digits = static_cast<std::uint32_t>(site.codeArea) << 16 | site.offset;
    for (int i = 8; i >= 0; --i) {
        if (i == 4) {
            address.text[i] = ':';
            continue;
        }
        const char digit = static_cast<char>(digits & 0xF);
        address.text[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' - 10 + digit);
        digits >>= 4;
    }
    return address;
}

void reportFatalError(FatalError error, const LaunchReport& report) {
    const ReportAddress address = formatReportAddress(report.site);
    platform::writeReport(LineEnd);
    platform::writeReport(fatalErrorMessage(error));
    platform::writeReport(ReportAddressIntro);
    platform::writeReport(address.view());
    platform::writeReport(LineEnd);
    if (report.withPrompt) {
        platform::writeReport("\r\nHit any key to return to system");
        pauseBriefly();
        platform::writeReport(LineEnd);
    }
    platform::endProcess(ExitFatalReport);
}
