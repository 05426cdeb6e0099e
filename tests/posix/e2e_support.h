// Running the built xferhub for real: a scratch directory per test, a controlled environment,
// the stand-in programs, and the bytes, records and status that a run leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/expected/expected.h"

namespace e2e {

using expected::Banner;

/// The report line of a refused launch; the two numbers of its location are the groups 1 and 2.
inline const std::regex ReportLine("Illegal function call in module XFERHUB  at address ([0-9A-F]{4}):([0-9A-F]{4})");

/// The outside programs of the two command tables, and PWN, which only an injected command
/// would start.
extern const std::vector<std::string> StandInNames;

/// How a process ended: `exitCode` when it exited, `signal` when a signal ended it.
struct Ending {
    int exitCode = -1;
    int signal = 0;
    bool operator==(const Ending&) const = default;
};
Ending exitedWith(int code);
Ending killedBy(int signal);
std::string describe(const Ending& ending);

/// One start of the stand-in program.
struct Record {
    pid_t pid = 0;
    std::vector<std::string> argv;  // argv[0] first
    std::string signals;            // "SIGINT=default SIGQUIT=default blocked=none"
};

/// Which standard handles are a pseudo-terminal (raw, so its bytes are the program's own).
enum class Terminal { None, InputOnly, OutputOnly, InputAndOutput };

/// How to run xferhub: its arguments, and what differs from a plain run (stdin /dev/null,
/// stdout and stderr to files, the base environment, SIGINT and SIGQUIT at their defaults).
struct RunOptions {
    explicit RunOptions(std::vector<std::string> arguments) : arguments(std::move(arguments)) {}

    /// Entries appended, in order, to the base environment.
    RunOptions& environment(std::vector<std::string> entries) {
        extraEnvironment.insert(extraEnvironment.end(), entries.begin(), entries.end());
        return *this;
    }
    /// Leaves PATH out of the base environment.
    RunOptions& withoutPath() { return set(&RunOptions::noPath); }
    RunOptions& on(Terminal t) {
        terminal = t;
        return *this;
    }
    RunOptions& inOwnProcessGroup() { return set(&RunOptions::ownProcessGroup); }
    /// Address space randomisation off, so that two runs' reports can be compared.
    RunOptions& atFixedLoadAddress() { return set(&RunOptions::fixedLoadAddress); }
    RunOptions& withInterruptIgnored() { return set(&RunOptions::interruptIgnored); }
    /// Started with SIGCHLD ignored, as some daemons leave it for their children.
    RunOptions& withChildSignalIgnored() { return set(&RunOptions::childSignalIgnored); }

    std::vector<std::string> arguments;  // after the program's name
    std::vector<std::string> extraEnvironment;
    bool noPath = false;
    Terminal terminal = Terminal::None;
    bool ownProcessGroup = false;
    bool fixedLoadAddress = false;
    bool interruptIgnored = false;
    bool childSignalIgnored = false;

private:
    RunOptions& set(bool RunOptions::*flag) {
        this->*flag = true;
        return *this;
    }
};

/// The exit status of a run whose `fixedLoadAddress` the system refused.
inline constexpr int NoFixedLoadAddress = 124;

struct Outcome {
    Ending ending;
    std::string output;  // standard output, as bytes
    std::string errors;  // standard error
};

/// A scratch directory for one test: bin/ with the stand-ins (on PATH first), records/ for
/// their records, work/ as the current directory (holding A.ZIP and B.ZIP, so that an
/// unintended glob would find something).
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path work() const { return root_ / "work"; }
    std::filesystem::path bin() const { return root_ / "bin"; }
    std::string standIn() const;

    /// Runs xferhub to its end.
    Outcome run(const RunOptions& options) const;

    /// Starts xferhub and returns its process id; `finish` collects it.
    pid_t start(const RunOptions& options);
    Outcome finish(pid_t pid);

    /// The records of every stand-in start so far, in the order of their process ids.
    std::vector<Record> records() const;
    /// Waits until `count` records exist (at most 10 s) and returns them.
    std::vector<Record> waitForRecords(std::size_t count) const;

    /// The files in work/ other than A.ZIP and B.ZIP.
    std::vector<std::string> strayFiles() const;

private:
    struct Started {
        pid_t pid;
        int terminalMaster;  // -1 without a terminal
        bool outputOnTerminal;
    };
    Started spawn(const RunOptions& options) const;
    Outcome collect(const Started& started) const;
    std::vector<std::string> environment(const RunOptions& options) const;

    std::filesystem::path root_;
    std::vector<Started> running_;
};

/// The command line of `text` cut at its blanks, as sh would hand it to a program.
std::vector<std::string> wordsOf(const std::string& text);

/// Text of a byte string with unprintable bytes escaped, for failure messages.
std::string printable(const std::string& bytes);

/// A test name from a description: its words capitalised, only letters and digits kept.
std::string testName(const std::string& description);

/// Names each case of a parameterised test by its `what`.
struct ByWhat {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return testName(info.param.what);
    }
};

}  // namespace e2e
