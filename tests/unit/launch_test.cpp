/*
 * Follows a launch from the command tail to the interpreter and, where it fails, to the fatal
 * report. A FakeHost supplies the environment, the console and the launch result, and afterwards
 * shows the paths, commands, report and exit status of the run. The tests cover the length limit,
 * the search for COMSPEC, the status handed back and the layout of the report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exit_status.h"
#include "dispatch/fatal_report.h"
#include "tests/expected/expected.h"
#include "tests/unit/fake_platform.h"

namespace {

using expected::Banner;

std::string text(TextView view) { return std::string(view.data, view.length); }

// The report line as reportFatalError writes it.
std::string reportLine(FatalError error, LaunchSite site) {
    // Joins the same pieces as the report but without its line ends and prompt, so the wording can
    // be checked without a run.
    return text(fatalErrorMessage(error)) + text(ReportAddressIntro) + text(formatReportAddress(site).view());
}

// Both halves of the address are printed as four upper-case hex digits with leading zeros, so
// 0x00F0 becomes "00F0".
TEST(FatalReport, NamesTheFailureTheModuleAndTheAddress) {
    EXPECT_EQ(reportLine(FatalError::IllegalFunctionCall, {0x1234, 0xABCD}),
        "Illegal function call in module XFERHUB  at address 1234:ABCD");
    EXPECT_EQ(
        reportLine(FatalError::OutOfMemory, {0x0000, 0x00F0}), "Out of memory in module XFERHUB  at address 0000:00F0");
    EXPECT_EQ(reportLine(FatalError::IllegalFunctionCall, {0xFFFF, 0x0001}),
        "Illegal function call in module XFERHUB  at address FFFF:0001");
}

// "DSZ port 1 speed 2400 sz" and a file name, `length` characters in all.
std::string sendTailOfLength(std::size_t length) {
    // This prefix has 25 characters, its last blank included, so a length of 124 needs a name of
    // 99. A length below 25 would wrap around in the unsigned subtraction.
    const std::string command = "DSZ port 1 speed 2400 sz ";
    return "BAUD=2400 PORT=1 MODE=S PROTOCOL=ZMO " + std::string(length - command.size(), 'F');
}

// Both sides of the limit: 124 characters reach the interpreter, while 125 end in the report
// before the platform is asked to launch anything.
TEST(LaunchDriver, RunsUpTo124CharactersAndRefusesMore) {
    const FakeHost ran = runWithHost(hostWithTail(sendTailOfLength(124)));
    // Has to stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(ran.launchedCommands.size(), 1u);
    EXPECT_EQ(ran.launchedCommands[0].size(), 124u);
    EXPECT_EQ(ran.exitStatus, 0);
    EXPECT_EQ(ran.output, Banner);

    const FakeHost refused = runWithHost(hostWithTail(sendTailOfLength(125)));
    EXPECT_TRUE(refused.launchedCommands.empty());
    EXPECT_EQ(refused.exitStatus, ExitFatalReport);
    EXPECT_EQ(refused.report.substr(0, 23), "\r\nIllegal function call");
}

// The name must match in full and in case, and the first match wins. Its value is all that follows
// the first "=", with blanks and further "=" signs kept. "COMSPEC=" therefore gives an empty path,
// whereas "COMSPEC" without "=" is no match and leaves the fake host's default, "/bin/sh".
TEST(LaunchDriver, FindsTheInterpreterInTheFirstExactComspecEntry) {
    struct {
        std::vector<std::string> environment;
        const char* path;
    } const cases[] = {
        {{}, "/bin/sh"},
        {{"PATH=/bin", "COMSPEC=/opt/i", "COMSPEC=/opt/second"}, "/opt/i"},
        {{"comspec=/small", "Comspec=/mixed", "COMSPEC2=/longer", "XCOMSPEC=/x"}, "/bin/sh"},
        {{"COMSPEC2=/longer", "COMSPEC= /with blank=and equals "}, " /with blank=and equals "},
        {{"COMSPEC="}, ""},
        {{"COMSPEC"}, "/bin/sh"},
    };
    for (const auto& c : cases) {
        FakeHost host = hostWithTail("MODE=S PROTOCOL=ZMO A.ZIP");
        host.environment = c.environment;
        const FakeHost after = runWithHost(host);
        ASSERT_EQ(after.launchedPaths.size(), 1u);
        EXPECT_EQ(after.launchedPaths[0], c.path);
    }
}

// The status is handed on unchanged, 127 and 130 included, as long as the outcome is Ran.
TEST(LaunchDriver, PassesOnTheInterpreterStatus) {
    for (int status : {0, 1, 7, 127, 130}) {
        FakeHost host = hostWithTail("MODE=R PROTOCOL=ZMO");
        host.launchResult = {platform::LaunchOutcome::Ran, status};
        EXPECT_EQ(runWithHost(host).exitStatus, status);
    }
}

// The prompt appears when the first two console flags are both set; the width has no influence.
// The launch result carries status 0 in these cases, yet the run ends with ExitFatalReport, so the
// outcome decides.
TEST(FatalReport, IsWrittenAsTheConsoleAllowsAndEndsWith126) {
    struct {
        platform::LaunchOutcome outcome;
        platform::ConsoleInfo console;
        const char* message;
        bool prompt;
    } const cases[] = {
        {platform::LaunchOutcome::Refused, {false, false, 0}, "Illegal function call", false},
        {platform::LaunchOutcome::OutOfMemory, {false, false, 0}, "Out of memory", false},
        {platform::LaunchOutcome::Refused, {false, true, 0}, "Illegal function call", false},
        {platform::LaunchOutcome::Refused, {true, false, 0}, "Illegal function call", false},
        {platform::LaunchOutcome::Refused, {true, true, 0}, "Illegal function call", true},
        {platform::LaunchOutcome::OutOfMemory, {true, true, 80}, "Out of memory", true},
    };
    for (const auto& c : cases) {
        FakeHost host = hostWithTail("MODE=S PROTOCOL=ZMO A.ZIP");
        host.launchResult = {c.outcome, 0};
        host.console = c.console;
        const FakeHost after = runWithHost(host);
        ASSERT_EQ(after.launchReturnAddresses.size(), 1u);
        // The address depends on where the program was loaded, so it can't be a literal here. It
        // is taken from the recorded return address and split in the same way as in the fake
        // host's launchSite.
        const auto address = reinterpret_cast<std::uintptr_t>(after.launchReturnAddresses[0]);
        const std::string location =
            text(formatReportAddress({static_cast<std::uint16_t>(address >> 16), static_cast<std::uint16_t>(address)})
                     .view());
        std::string expected = "\r\n" + std::string(c.message) + " in module XFERHUB  at address " + location + "\r\n";
        if (c.prompt) expected += "\r\nHit any key to return to system\r\n";
        EXPECT_EQ(after.report, expected);
        // Nothing but the banner may come before the report.
        EXPECT_EQ(after.output, Banner + expected);
        EXPECT_EQ(after.exitStatus, ExitFatalReport);
    }
}

// Send and receive launch from different places in the code, so their return addresses differ, and
// the location in the report tells which of them failed.
TEST(FatalReport, TellsTheSendLaunchFromTheReceiveLaunch) {
    FakeHost send = hostWithTail("MODE=S PROTOCOL=ZMO A.ZIP");
    send.launchResult = {platform::LaunchOutcome::Refused, 0};
    FakeHost receive = hostWithTail("MODE=R PROTOCOL=ZMO A.ZIP");
    receive.launchResult = {platform::LaunchOutcome::Refused, 0};
    const FakeHost sent = runWithHost(send);
    const FakeHost received = runWithHost(receive);
    ASSERT_EQ(sent.launchReturnAddresses.size(), 1u);
    ASSERT_EQ(received.launchReturnAddresses.size(), 1u);
    EXPECT_NE(sent.launchReturnAddresses[0], received.launchReturnAddresses[0]);
    // The line end takes 2 characters, the message 21 and the text up to the location 31, which
    // makes 54.
    EXPECT_EQ(sent.report.substr(0, 54), received.report.substr(0, 54));  // all but the location
    EXPECT_NE(sent.report, received.report);
}

}  // namespace
