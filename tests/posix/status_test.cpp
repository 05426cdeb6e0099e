// Exit statuses, the usage screen, the capacity messages, and Ctrl-C while the interpreter runs.
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e_support.h"

using namespace e2e;

namespace {

// Nothing is put between the two parts, so the comparison covers the line ends as well.
std::string usageScreen() { return Banner + expected::Usage; }

// COMSPEC goes in front of the other entries because the first one decides which interpreter runs.
// The list is taken by value, so the caller's list, such as HeldStandIn, is not changed.
std::vector<std::string> withComspec(const Sandbox& sandbox, std::vector<std::string> more = {}) {
    more.insert(more.begin(), "COMSPEC=" + sandbox.standIn());
    return more;
}

class UsageScreen : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UsageScreen, IsTheSame23LinesAndStatus0) {
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions(GetParam()).environment(withComspec(sandbox)));
    EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
    EXPECT_EQ(outcome.output, usageScreen()) << printable(outcome.output);
    EXPECT_TRUE(sandbox.records().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, UsageScreen, testing::Values(
    std::vector<std::string>{},
    std::vector<std::string>{"MODE=X", "PROTOCOL=ZMO", "A.ZIP"},
    std::vector<std::string>{"MODE=", "PROTOCOL=ZMO"},
    std::vector<std::string>{"MODE=S", "MODE=", "PROTOCOL=ZMO"},
    std::vector<std::string>{"MODES", "PROTOCOL=ZMO", "BAUD=$(PWN)"},
    std::vector<std::string>{"MODE=\tS", "PROTOCOL=ZMO"}));
// clang-format on

TEST(UsageScreen, HasTheDocumentedShape) {
    Sandbox sandbox;
    const std::string screen =
        sandbox.run(RunOptions(std::vector<std::string>{}).environment(withComspec(sandbox))).output;
    std::vector<std::string> lines;
    // Collects the text before each line end. Text after the last line end is not counted, so the
    // 23 below are complete lines.
    for (std::size_t at = 0, end; (end = screen.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(screen.substr(at, end - at));
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[13].size(), 62u);
    // The blank at the end is part of the 62 characters, so trimming the line would break both
    // checks.
    EXPECT_EQ(lines[13].back(), ' ');
    EXPECT_EQ(lines[19].size(), 80u);
    // Takes characters 49 to 54 and drops the first three, so " = " must stand at 52 to 54,
    // counted from 0, in each of the last ten lines.
    for (std::size_t i = 13; i < 23; ++i) EXPECT_EQ(lines[i].substr(49, 6).substr(3), " = ") << lines[i];
}

// The interpreter's own ending becomes xferhub's status.
struct EndingCase {
    const char* what;
    std::vector<std::string> standInEnvironment;
    int status;
};

class InterpreterStatus : public testing::TestWithParam<EndingCase> {};

// An exit status passes through unchanged, and an ending by signal becomes 128 plus its number:
// SIGTERM, 15, gives 143.
TEST_P(InterpreterStatus, IsPassedOn) {
    const EndingCase& c = GetParam();
    Sandbox sandbox;
    const Outcome outcome =
        sandbox.run(RunOptions({"MODE=R", "PROTOCOL=ZMO"}).environment(withComspec(sandbox, c.standInEnvironment)));
    EXPECT_EQ(outcome.ending, exitedWith(c.status)) << describe(outcome.ending);
    // This check separates the interpreter's own 126 from a failed launch, which has the same
    // status but prints the report after the banner.
    EXPECT_EQ(outcome.output, Banner);
    EXPECT_EQ(sandbox.records().size(), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, InterpreterStatus, testing::Values(
    EndingCase{"success", {}, 0},
    EndingCase{"failure", {"XH_EXIT_STATUS=7"}, 7},
    EndingCase{"highest", {"XH_EXIT_STATUS=255"}, 255},
    EndingCase{"126 from the interpreter", {"XH_EXIT_STATUS=126"}, 126},
    EndingCase{"killed by SIGTERM", {"XH_END_BY_SIGNAL=15"}, 128 + SIGTERM},
    EndingCase{"killed by SIGKILL", {"XH_END_BY_SIGNAL=9"}, 128 + SIGKILL},
    EndingCase{"killed by SIGINT", {"XH_END_BY_SIGNAL=2"}, 128 + SIGINT}),
    ByWhat());
// clang-format on

TEST(InterpreterStatus, ThroughTheShellToo) {
    Sandbox sandbox;
    // Without COMSPEC the status takes one step more: the program behind sh ends with 7, sh passes
    // it on, and xferhub passes on what sh gave.
    const Outcome failed = sandbox.run(RunOptions({"MODE=R", "PROTOCOL=ZMO"}).environment({"XH_EXIT_STATUS=7"}));
    EXPECT_EQ(failed.ending, exitedWith(7)) << describe(failed.ending);

    // The shell cannot find the program: its own message and status, nothing from xferhub.
    const Outcome missing =
        sandbox.run(RunOptions({"MODE=R", "PROTOCOL=ZMO"}).withoutPath().environment({"PATH=/usr/bin:/bin"}));
    EXPECT_EQ(missing.ending, exitedWith(127)) << describe(missing.ending);
    EXPECT_EQ(missing.output, Banner);
    // Looks for the program's name alone, because the wording of the message differs from shell to
    // shell.
    EXPECT_NE(missing.errors.find("DSZ"), std::string::npos) << missing.errors;
}

// A process that ignores SIGCHLD has its children's statuses discarded by the system, and waiting
// for them fails. The 7 can arrive only if xferhub does not leave the signal ignored while the
// interpreter runs.
TEST(InterpreterStatus, IsKeptWhenStartedWithChildSignalIgnored) {
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions({"MODE=R", "PROTOCOL=ZMO"})
                                            .withChildSignalIgnored()
                                            .environment(withComspec(sandbox))
                                            .environment({"XH_EXIT_STATUS=7"}));
    EXPECT_EQ(outcome.ending, exitedWith(7)) << describe(outcome.ending);
}

// A direction whose table lacks the code: silent after the banner, status 2, nothing started.
class UnknownCode : public testing::TestWithParam<std::vector<std::string>> {};

// The direction is valid in each request, so there is no usage screen and the code decides. It
// must match in full, as "ZM" shows, and "PROTOCOL" without '=' is no keyword, so no code is given
// there at all.
TEST_P(UnknownCode, LaunchesNothingAndGivesStatus2) {
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions(GetParam()).environment(withComspec(sandbox)));
    EXPECT_EQ(outcome.ending, exitedWith(2)) << describe(outcome.ending);
    EXPECT_EQ(outcome.output, Banner) << printable(outcome.output);
    EXPECT_TRUE(sandbox.records().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Codes, UnknownCode, testing::Values(
    std::vector<std::string>{"MODE=S", "PROTOCOL=CIS", "A.ZIP"},  // receive only
    std::vector<std::string>{"MODE=R", "PROTOCOL=XYZ"},
    std::vector<std::string>{"MODE=R", "PROTOCOL=ZM"},
    std::vector<std::string>{"MODE=S", "PROTOCOL="},
    std::vector<std::string>{"MODE=S", "A.ZIP"},
    std::vector<std::string>{"MODE=R", "PROTOCOL", "ZMO"}));
// clang-format on

// Capacities: 30 words, 20 file names; beyond them one line after the banner and status 2.
struct CapacityCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string line;  // empty: the request runs
};

// Builds a request of 2 + repeatedBauds + fileNames + emptyWords words. Repeating BAUD adds words
// without adding file names, which lets the two limits be reached separately: request(8, 20) has
// 30 words and 20 names, and one more BAUD makes 31 words.
std::vector<std::string> request(std::size_t repeatedBauds, std::size_t fileNames, std::size_t emptyWords = 0) {
    std::vector<std::string> words = {"MODE=S", "PROTOCOL=PUM"};
    words.insert(words.end(), repeatedBauds, "BAUD=2400");
    for (std::size_t i = 0; i < fileNames; ++i) words.push_back(std::string("F").append(std::to_string(i)));
    // Empty words count as words and as file names. request(0, 11, 10) has 23 words but 21 names;
    // request(0, 1, 28) has 31 words and 29 names, over both limits, and the message about words
    // is the one expected.
    words.insert(words.end(), emptyWords, "");
    return words;
}

class Capacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(Capacity, IsCheckedBeforeAnythingStarts) {
    const CapacityCase& c = GetParam();
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions(c.arguments).environment(withComspec(sandbox)));
    // A request exactly at a limit must start the interpreter once; one beyond it must print its
    // line and leave no record.
    if (c.line.empty()) {
        EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
        EXPECT_EQ(outcome.output, Banner);
        EXPECT_EQ(sandbox.records().size(), 1u);
    } else {
        EXPECT_EQ(outcome.ending, exitedWith(2)) << describe(outcome.ending);
        EXPECT_EQ(outcome.output, Banner + c.line + "\r\n") << printable(outcome.output);
        EXPECT_TRUE(sandbox.records().empty());
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Limits, Capacity, testing::Values(
    CapacityCase{"30 words", request(8, 20), ""},
    CapacityCase{"31 words", request(9, 20), "Too many words (at most 30)"},
    CapacityCase{"31 words, most of them empty", request(0, 1, 28), "Too many words (at most 30)"},
    CapacityCase{"20 names", request(0, 20), ""},
    CapacityCase{"21 names", request(0, 21), "Too many file names (at most 20)"},
    CapacityCase{"21 names, empty ones among them", request(0, 11, 10), "Too many file names (at most 20)"}),
    ByWhat());
// clang-format on

// Ctrl-C and Ctrl-\ while the interpreter runs belong to the interpreter, as with system(3).
const std::vector<std::string> HeldStandIn = {"XH_HOLD=1", "XH_EXIT_STATUS=7"};

TEST(CtrlC, SentToXferhubAloneIsIgnoredWhileItWaits) {
    Sandbox sandbox;
    const pid_t xferhub =
        sandbox.start(RunOptions({"MODE=S", "PROTOCOL=ZMO", "A.ZIP"}).environment(withComspec(sandbox, HeldStandIn)));
    const std::vector<Record> records = sandbox.waitForRecords(1);
    ASSERT_EQ(records.size(), 1u) << "the interpreter did not start";
    // An ignored signal is dropped when it is sent; a fatal one ends the process at once.
    ASSERT_EQ(kill(xferhub, SIGINT), 0);
    ASSERT_EQ(kill(xferhub, SIGQUIT), 0);
    ASSERT_EQ(kill(records[0].pid, SIGUSR1), 0);
    const Outcome outcome = sandbox.finish(xferhub);
    EXPECT_EQ(outcome.ending, exitedWith(7)) << describe(outcome.ending);
    EXPECT_EQ(outcome.output, Banner);
}

struct GroupSignalCase {
    const char* what;
    int signal;
    int status;
};

class CtrlCToTheProcessGroup : public testing::TestWithParam<GroupSignalCase> {};

// Here the signal reaches the interpreter too. It ends by that signal before it can exit with 7,
// and xferhub reports 128 plus the number: 130 for SIGINT, 131 for SIGQUIT.
TEST_P(CtrlCToTheProcessGroup, EndsTheInterpreterAndXferhubReportsIt) {
    const GroupSignalCase& c = GetParam();
    Sandbox sandbox;
    const pid_t xferhub = sandbox.start(RunOptions({"MODE=S", "PROTOCOL=ZMO", "A.ZIP"})
                                            .environment(withComspec(sandbox, HeldStandIn))
                                            .inOwnProcessGroup());
    ASSERT_EQ(sandbox.waitForRecords(1).size(), 1u) << "the interpreter did not start";
    // A negative process number addresses the whole group, whose number is that of xferhub.
    ASSERT_EQ(kill(-xferhub, c.signal), 0);  // as the terminal sends it
    const Outcome outcome = sandbox.finish(xferhub);
    EXPECT_EQ(outcome.ending, exitedWith(c.status)) << describe(outcome.ending);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Signals, CtrlCToTheProcessGroup, testing::Values(
    GroupSignalCase{"SIGINT", SIGINT, 130},
    GroupSignalCase{"SIGQUIT", SIGQUIT, 131}),
    ByWhat());
// clang-format on

// The interpreter starts with the dispositions xferhub was started with, nothing held back.
struct DispositionCase {
    const char* what;
    bool interruptIgnoredAtStart;
    std::string signals;
};

class InterpreterSignals : public testing::TestWithParam<DispositionCase> {};

// An ignored signal and a blocked signal both stay so across exec. What xferhub sets for itself
// while it waits must therefore be undone in the child before the interpreter starts, yet a SIGINT
// that was ignored from the beginning must remain ignored.
TEST_P(InterpreterSignals, AreThoseXferhubStartedWith) {
    const DispositionCase& c = GetParam();
    Sandbox sandbox;
    RunOptions options({"MODE=S", "PROTOCOL=ZMO", "A.ZIP"});
    options.environment(withComspec(sandbox));
    if (c.interruptIgnoredAtStart) options.withInterruptIgnored();
    const Outcome outcome = sandbox.run(options);
    EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
    const std::vector<Record> records = sandbox.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signals, c.signals);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Starts, InterpreterSignals, testing::Values(
    DispositionCase{"started with defaults", false, "SIGINT=default SIGQUIT=default blocked=none"},
    DispositionCase{"started with SIGINT ignored", true, "SIGINT=ignored SIGQUIT=default blocked=none"}),
    ByWhat());
// clang-format on

}  // namespace
