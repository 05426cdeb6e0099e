// The fatal-error report as the user sees it: redirected, on a terminal, and the launch site
// that tells the send launch from the receive launch.
#include <gtest/gtest.h>

#include <regex>

#include "e2e_support.h"

using namespace e2e;

namespace {

const std::string Prompt = "\r\nHit any key to return to system\r\n";

struct Report {
    std::string first, second;  // the two numbers of the location
    std::string after;          // what follows the report line and its line end
};

// Splits the output of a failed run into its parts; fails the test if the frame is wrong.
Report readReport(const std::string& output) {
    Report report;
    const std::string frame = Banner + "\r\n";
    EXPECT_TRUE(output.starts_with(frame)) << printable(output);
    const std::size_t lineStart = frame.size();
    const std::size_t lineEnd = output.find("\r\n", lineStart);
    if (!output.starts_with(frame) || lineEnd == std::string::npos) return report;
    const std::string line = output.substr(lineStart, lineEnd - lineStart);
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, ReportLine)) << printable(line);
    if (match.size() == 3) {
        report.first = match[1];
        report.second = match[2];
    }
    report.after = output.substr(lineEnd + 2);
    return report;
}

struct TerminalCase {
    const char* what;
    Terminal terminal;
    std::string after;
};

class FatalReport : public testing::TestWithParam<TerminalCase> {};

TEST_P(FatalReport, EndsWithThePromptOnlyWhenInputAndOutputAreTheTerminal) {
    const TerminalCase& c = GetParam();
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions({"MODE=S", "PROTOCOL=ZMO", "A.ZIP"})
                                            .environment({"COMSPEC=" + (sandbox.root() / "missing").string()})
                                            .on(c.terminal));
    EXPECT_EQ(outcome.ending, exitedWith(126)) << describe(outcome.ending);
    EXPECT_EQ(readReport(outcome.output).after, c.after);
    EXPECT_EQ(outcome.errors, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Consoles, FatalReport, testing::Values(
    TerminalCase{"output to a file, input from /dev/null", Terminal::None, ""},
    TerminalCase{"output on a terminal, input redirected", Terminal::OutputOnly, ""},
    TerminalCase{"input on a terminal, output to a file", Terminal::InputOnly, ""},
    TerminalCase{"input and output on a terminal", Terminal::InputAndOutput, Prompt}),
    ByWhat());
// clang-format on

TEST(FatalReport, TooLongACommandGivesTheSameReportAndStartsNothing) {
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions({"MODE=S", "PROTOCOL=PUM", std::string(118, 'N')})
                                            .environment({"COMSPEC=" + sandbox.standIn()})
                                            .on(Terminal::InputAndOutput));
    EXPECT_EQ(outcome.ending, exitedWith(126)) << describe(outcome.ending);
    EXPECT_EQ(readReport(outcome.output).after, Prompt);
    EXPECT_TRUE(sandbox.records().empty());
}

// With the load address held still, the two launches differ only in the place of the call.
TEST(FatalReport, SendAndReceiveDifferOnlyInTheSecondNumber) {
    Sandbox sandbox;
    const auto failedLaunch = [&sandbox](const char* mode) {
        return sandbox.run(RunOptions({mode, "PROTOCOL=ZMO", "A.ZIP"})
                               .environment({"COMSPEC=" + (sandbox.root() / "missing").string()})
                               .atFixedLoadAddress());
    };
    const Outcome send = failedLaunch("MODE=S");
    if (send.ending == exitedWith(NoFixedLoadAddress))
        GTEST_SKIP() << "address space randomisation cannot be turned off here";
    const Outcome receive = failedLaunch("MODE=R");
    EXPECT_EQ(send.ending, exitedWith(126));
    EXPECT_EQ(receive.ending, exitedWith(126));
    const Report sendReport = readReport(send.output);
    const Report receiveReport = readReport(receive.output);
    EXPECT_EQ(sendReport.first, receiveReport.first);
    EXPECT_NE(sendReport.second, receiveReport.second);
    EXPECT_EQ(send.output.size(), receive.output.size());

    // The same launch fails at the same place every time.
    EXPECT_EQ(failedLaunch("MODE=S").output, send.output);
}

}  // namespace
