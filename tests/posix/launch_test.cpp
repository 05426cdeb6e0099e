// The launch as the interpreter and the outside programs see it: the exact arguments, the
// interpreter lookup, the real sh, and field values that sh would otherwise read as syntax.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e_support.h"

using namespace e2e;

namespace {

// The banner, the report with its line ends, nothing else; the caller checks the status.
bool isFatalReport(const std::string& output) {
    // The output must open with the banner and a line end, and must close with a line end, before
    // the pattern is tried at all.
    if (!output.starts_with(Banner + "\r\n") || !output.ends_with("\r\n")) return false;
    // The 4 taken off the length are the line end after the banner and the last line end, two
    // characters each, so the line is what lies between them. If the banner and a single line end
    // are the whole output, the length wraps round to a huge number and substr, starting at the
    // very end, gives an empty line.
    const std::string line = output.substr(Banner.size() + 2, output.size() - Banner.size() - 4);
    return std::regex_match(line, ReportLine);
}

// A file name as the outside program receives it: one that begins with '-' as ./NAME.
std::string passedAsName(std::string name) {
    // "-k" is expected as "./-k" and a lone "-" as "./-". A dash further in, as in "sub-1",
    // changes nothing.
    if (name.starts_with('-')) name.insert(0, "./");
    return name;
}

std::vector<std::string> withComspec(const Sandbox& sandbox) { return {"COMSPEC=" + sandbox.standIn()}; }

// One request and the command text it must give. Blanks count: a field that was not given leaves
// its place empty, so without PORT and BAUD the text has two blanks after "port" and two after
// "speed".
struct CommandCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string command;  // what the interpreter receives after "-c"
};

class InterpreterArguments : public testing::TestWithParam<CommandCase> {};

TEST_P(InterpreterArguments, AreThePathDashCAndTheCommand) {
    const CommandCase& c = GetParam();
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions(c.arguments).environment(withComspec(sandbox)));
    EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
    EXPECT_EQ(outcome.output, Banner);
    const std::vector<Record> records = sandbox.records();
    // This has to be an ASSERT: the next check reads records[0], which does not exist if nothing
    // was started.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].argv, (std::vector<std::string>{sandbox.standIn(), "-c", c.command}))
        << "command received: [" << printable(records[0].argv.back()) << "]";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Requests, InterpreterArguments, testing::Values(
    CommandCase{"worked example", {"BAUD=2400", "PORT=1", "MODE=SEND", "PROTOCOL=ZMO", "A.ZIP"},
                "DSZ port 1 speed 2400 sz A.ZIP"},
    CommandCase{"keywords in any case, values upper-cased, file names keep case",
                {"baud=2400", "Port=com2", "mode=receive", "protocol=kermit", "a.zip", "B.Zip"},
                "PCKERMIT -l COMCOM2 -b 2400 -r  a.zip B.Zip"},
    CommandCase{"no fields: empty places", {"MODE=R", "PROTOCOL=ZMO"}, "DSZ port  speed  rz"},
    CommandCase{"no file names: ends in the literal's blank", {"MODE=R", "PROTOCOL=KER", "PORT=1", "BAUD=2400"},
                "PCKERMIT -l COM1 -b 2400 -r "},
    CommandCase{"safe punctuation goes in unquoted",
                {"MODE=S", "PROTOCOL=SEA", "PORT=1", "BAUD=2400", "dir/sub-1_x,y+z%@:=.txt"},
                "CLINK /P1 /B2400 T dir/sub-1_x,y+z%@:=.txt"},
    CommandCase{"an empty argument is an empty word", {"MODE=S", "PROTOCOL=PUM", "", "A.ZIP"}, "PUMA S  A.ZIP"},
    CommandCase{"a name with a quote is quoted on its own",
                {"MODE=S", "PROTOCOL=ZMO", "PORT=1", "BAUD=2400", "it's;x", "B.ZIP"},
                "DSZ port 1 speed 2400 sz 'it'\\''s;x' B.ZIP"},
    CommandCase{"a port joined to a literal is quoted where it stands",
                {"MODE=S", "PROTOCOL=SEA", "PORT=1;PWN", "BAUD=2400", "A.ZIP"},
                "CLINK /P'1;PWN' /B2400 T A.ZIP"},
    CommandCase{"a name that begins with - cannot read as a switch",
                {"MODE=S", "PROTOCOL=XMC", "PORT=1", "BAUD=2400", "-k", "data.bin"},
                "DSZ port 1 speed 2400 sx ./-k data.bin"},
    CommandCase{"a quoted name that begins with -", {"MODE=S", "PROTOCOL=ZMO", "-a;b"},
                "DSZ port  speed  sz ./'-a;b'"}),
    ByWhat());
// clang-format on

// Each argument is one word, as the shell made it. The interpreter gets the command with each
// value that holds a blank quoted on its own; through the real sh the outside program gets
// the words of that command.
struct WordCase {
    const char* what;
    std::vector<std::string> arguments;
    // The quotes are still in this text, while sh has removed them in programArgv. For "port=1 2"
    // the command holds P'1 2', and the program gets the single argument "P1 2", because sh joins
    // bare and quoted text that touch.
    std::string command;                   // what the interpreter receives after "-c"
    // An empty file name adds a blank to the command but no quotes, so sh makes no word of it:
    // from "", "A.ZIP", "" PUMA receives just S and A.ZIP.
    std::vector<std::string> programArgv;  // what the outside program receives through sh
};

class ArgumentWords : public testing::TestWithParam<WordCase> {};

TEST_P(ArgumentWords, ReachTheOutsideProgramWhole) {
    const WordCase& c = GetParam();
    Sandbox sandbox;
    const Outcome recorded = sandbox.run(RunOptions(c.arguments).environment(withComspec(sandbox)));
    EXPECT_EQ(recorded.ending, exitedWith(0)) << describe(recorded.ending);
    const Outcome throughShell = sandbox.run(RunOptions(c.arguments));
    EXPECT_EQ(throughShell.ending, exitedWith(0)) << describe(throughShell.ending);
    EXPECT_EQ(throughShell.errors, "");

    const std::vector<Record> records = sandbox.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].argv, (std::vector<std::string>{sandbox.standIn(), "-c", c.command}))
        << "command received: [" << printable(records[0].argv.back()) << "]";
    EXPECT_EQ(records[1].argv, c.programArgv);
    EXPECT_EQ(sandbox.strayFiles(), std::vector<std::string>{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentWords, testing::Values(
    WordCase{"a name with a blank", {"MODE=S", "PROTOCOL=ZMO", "PORT=1", "BAUD=2400", "my file.txt"},
             "DSZ port 1 speed 2400 sz 'my file.txt'", {"DSZ", "port", "1", "speed", "2400", "sz", "my file.txt"}},
    WordCase{"a name with a blank and a quote", {"MODE=S", "PROTOCOL=ZMO", "my file's.txt", "B.ZIP"},
             "DSZ port  speed  sz 'my file'\\''s.txt' B.ZIP", {"DSZ", "port", "speed", "sz", "my file's.txt", "B.ZIP"}},
    WordCase{"an empty argument is an empty word", {"MODE=S", "PROTOCOL=PUM", "", "A.ZIP", ""},
             "PUMA S  A.ZIP ", {"PUMA", "S", "A.ZIP"}},
    WordCase{"blanks at the ends of a name are its own", {"MODE=S", "PROTOCOL=PUM", " A.ZIP "},
             "PUMA S ' A.ZIP '", {"PUMA", "S", " A.ZIP "}},
    WordCase{"a keyword argument holding a blank is one value", {"MODE=S", "PROTOCOL=PUN", "port=1 2", "A.ZIP"},
             "PUNTER S P'1 2' B A.ZIP", {"PUNTER", "S", "P1 2", "B", "A.ZIP"}},
    WordCase{"a keyword inside an argument is part of its value", {"PROTOCOL=PUM", "MODE=S PROTOCOL=ZMO", "A.ZIP"},
             "PUMA S A.ZIP", {"PUMA", "S", "A.ZIP"}}),
    ByWhat());
// clang-format on

// The limit is on the plain command "PUMA S" and the file list; quoting may make the text
// handed to sh longer. Through the real sh, a command that runs reaches PUMA whole.
struct LengthCase {
    const char* what;
    // "PUMA S" and the blank before the name take 7 characters, so a name of 117 gives exactly 124
    // and one of 118 gives 125.
    std::string name;
    bool runs;
};

class CommandLengthLimit : public testing::TestWithParam<LengthCase> {};

// The count is made on the name as the user gave it. A name of 58 quotes and 59 semicolons is 117
// characters and must run, although each quote becomes four characters and the outer quotes add
// two, 293 in all. Likewise the "./" put before a leading dash is not counted.
TEST_P(CommandLengthLimit, Allows124Characters) {
    const LengthCase& c = GetParam();
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions({"MODE=S", "PROTOCOL=PUM", c.name}));
    const std::vector<Record> records = sandbox.records();
    if (c.runs) {
        EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
        ASSERT_EQ(records.size(), 1u);
        // The complete name is compared, so a command cut short to fit the limit would fail here.
        EXPECT_EQ(records[0].argv, (std::vector<std::string>{"PUMA", "S", passedAsName(c.name)}));
    } else {
        // A command over the limit ends like a failed launch, with status 126 and the report, and
        // the missing record shows that it was refused before sh could start PUMA.
        EXPECT_EQ(outcome.ending, exitedWith(126)) << describe(outcome.ending);
        EXPECT_TRUE(isFatalReport(outcome.output)) << printable(outcome.output);
        EXPECT_TRUE(records.empty()) << "nothing may start";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lengths, CommandLengthLimit, testing::Values(
    LengthCase{"124 characters", std::string(117, 'N'), true},
    LengthCase{"125 characters", std::string(118, 'N'), false},
    LengthCase{"far too long", std::string(300, 'N'), false},
    LengthCase{"124 characters, far longer once quoted", std::string(58, '\'') + std::string(59, ';'), true},
    LengthCase{"125 characters needing quotes", std::string(118, ';'), false},
    LengthCase{"124 characters, a name passed as ./NAME", "-" + std::string(116, 'N'), true},
    LengthCase{"125 characters, a name that begins with -", "-" + std::string(117, 'N'), false}),
    ByWhat());
// clang-format on

// Which interpreter runs, for each form of the environment.
enum class Runs { StandIn, Shell, Report };

struct ComspecCase {
    const char* what;
    // The entries are given to the run in this order, which matters for the cases that hold
    // COMSPEC twice.
    std::vector<std::string> environment;  // "@" stands for the stand-in, "%" for the sandbox
    Runs runs;
};

// Puts the sandbox's paths into an entry, since they are not known when the table is written.
// "COMSPEC=%/missing" becomes the sandbox directory followed by "/missing". Other characters are
// copied as they are, so the blank at the end of "COMSPEC=@ " survives and makes it the name of a
// different file.
std::string expand(const std::string& entry, const Sandbox& sandbox) {
    std::string text;
    for (const char c : entry) {
        if (c == '@') text += sandbox.standIn();
        else if (c == '%') text += sandbox.root().string();
        else text += c;
    }
    return text;
}

class InterpreterLookup : public testing::TestWithParam<ComspecCase> {};

// One request is used for all environments, so the result depends on the lookup alone. A COMSPEC
// that cannot be started must give the report; falling back to /bin/sh would show up as a DSZ
// record and status 0.
TEST_P(InterpreterLookup, UsesTheFirstComspecEntryAsItStands) {
    const ComspecCase& c = GetParam();
    Sandbox sandbox;
    // A file made by a stream has no execute permission, which is what the "not executable" case
    // needs.
    std::ofstream(sandbox.root() / "plain.txt") << "not a program\n";
    // The literal is in two pieces because a hex escape takes in every hex digit that follows: in
    // one piece the E of ELF would become part of the \x7f.
    std::ofstream(sandbox.root() / "garbage") << "\x7f"
                                                 "ELF garbage";
    // With execute permission granted, the launch can fail only because of the file's contents,
    // which sets this case apart from plain.txt.
    std::filesystem::permissions(sandbox.root() / "garbage", std::filesystem::perms::owner_all);
    std::vector<std::string> environment;
    for (const std::string& entry : c.environment) environment.push_back(expand(entry, sandbox));

    const Outcome outcome =
        sandbox.run(RunOptions({"BAUD=2400", "PORT=1", "MODE=S", "PROTOCOL=ZMO", "A.ZIP"}).environment(environment));

    const std::vector<Record> records = sandbox.records();
    switch (c.runs) {
    case Runs::StandIn:
        EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(
            records[0].argv, (std::vector<std::string>{sandbox.standIn(), "-c", "DSZ port 1 speed 2400 sz A.ZIP"}));
        break;
    case Runs::Shell:
        EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].argv, (std::vector<std::string>{"DSZ", "port", "1", "speed", "2400", "sz", "A.ZIP"}));
        break;
    case Runs::Report:
        EXPECT_EQ(outcome.ending, exitedWith(126)) << describe(outcome.ending);
        EXPECT_TRUE(isFatalReport(outcome.output)) << printable(outcome.output);
        EXPECT_TRUE(records.empty());
        break;
    }
    // Holds for all three outcomes: the fatal report is looked for in the output, and the error
    // stream must stay empty even when the launch fails.
    EXPECT_EQ(outcome.errors, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Environments, InterpreterLookup, testing::Values(
    ComspecCase{"no COMSPEC: /bin/sh", {}, Runs::Shell},
    ComspecCase{"COMSPEC names the interpreter", {"COMSPEC=@"}, Runs::StandIn},
    ComspecCase{"small letters do not count", {"comspec=@"}, Runs::Shell},
    ComspecCase{"a longer name does not count", {"COMSPEC2=@"}, Runs::Shell},
    ComspecCase{"the first entry wins", {"COMSPEC=@", "COMSPEC=%/missing"}, Runs::StandIn},
    ComspecCase{"the first entry wins, also when it fails", {"COMSPEC=%/missing", "COMSPEC=@"}, Runs::Report},
    ComspecCase{"a missing file", {"COMSPEC=%/missing"}, Runs::Report},
    ComspecCase{"a file that is not executable", {"COMSPEC=%/plain.txt"}, Runs::Report},
    ComspecCase{"an executable file that is no program", {"COMSPEC=%/garbage"}, Runs::Report},
    ComspecCase{"a directory", {"COMSPEC=%"}, Runs::Report},
    ComspecCase{"empty", {"COMSPEC="}, Runs::Report},
    ComspecCase{"a bare name is not searched on PATH", {"COMSPEC=DSZ"}, Runs::Report},
    ComspecCase{"the value is used unchanged", {"COMSPEC=@ "}, Runs::Report}),
    ByWhat());
// clang-format on

// Through the real sh, every row reaches its program with the words of its command.
using RowCase = expected::Command;

// GoogleTest needs names that are unique within one instantiation, so a code may stand once in
// each table. The same code in both tables does not clash, because the prefixes SendTable and
// ReceiveTable differ.
std::string rowName(const testing::TestParamInfo<RowCase>& info) { return info.param.code; }

class RealShell : public testing::TestWithParam<RowCase> {};

// The row supplies the direction, the code and the expected command; port, speed and the two file
// names are the same for every row. A row added to either table is therefore tested without a
// change here, provided that its command is written for port 1, speed 2400, A.ZIP and B.ZIP.
TEST_P(RealShell, StartsTheOutsideProgramWithTheCommandsWords) {
    const RowCase& c = GetParam();
    Sandbox sandbox;
    const Outcome outcome = sandbox.run(RunOptions(
        {"BAUD=2400", "PORT=1", "MODE=" + c.direction, std::string("PROTOCOL=") + c.code, "A.ZIP", "B.ZIP"}));
    EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
    EXPECT_EQ(outcome.output, Banner);
    EXPECT_EQ(outcome.errors, "");
    const std::vector<Record> records = sandbox.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].argv, wordsOf(c.command));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SendTable, RealShell, testing::ValuesIn(expected::SendCommands), rowName);
// clang-format on
// clang-format off
INSTANTIATE_TEST_SUITE_P(ReceiveTable, RealShell, testing::ValuesIn(expected::ReceiveCommands), rowName);
// clang-format on

// Values that sh would read as syntax arrive as one literal argument, and nothing else runs:
// PWN is a stand-in too, and work/ must gain no file.
const std::vector<std::string> HostileValues = {"$(touch${IFS}pwned)", "`touch${IFS}pwned`", "$(PWN)", "`PWN`", ";PWN",
    "x;PWN", "|PWN", "&PWN", "&&PWN", "||PWN", ">pwned", ">>pwned", "<A.ZIP", "2>pwned", "*", "?.ZIP", "[AB].ZIP",
    "{A,B}.ZIP", "~", "~root", "#PWN", "x#y", "a\tb", "a\nPWN", "\\", "a\\", "\\;PWN", "'", "it's", "''", "'\\''", "\"",
    "\"$(PWN)\"", "'$(PWN)'", "$HOME", "${HOME}", "$", "!", "!!", "(PWN)", "{PWN;}", "-", "\xe9t\xe9", "\x80\xff",
    "\x01\x7f", "x=$(PWN)", "^", "a\x1b"};

// Changes the letters a to z and nothing else, whatever the locale, so bytes above 0x7f stay:
// "\xe9t\xe9" becomes "\xe9T\xe9". Field values are expected in this form, file names are not.
std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct HostileCase {
    // A std::string here, because the names are put together at run time.
    std::string what;
    std::vector<std::string> arguments;
    std::vector<std::string> words;  // what DSZ or CLINK must receive
};

// Makes three cases from each value, one for each way a value enters a command: as a file name, as
// a field that is a word by itself, and as a field joined to a literal.
std::vector<HostileCase> hostileCases() {
    std::vector<HostileCase> cases;
    for (std::size_t i = 0; i < HostileValues.size(); ++i) {
        const std::string& value = HostileValues[i];
        // The position in the list names the case, since the values themselves are mostly
        // punctuation. Inserting a value renumbers the cases after it.
        const std::string number = std::to_string(i);
        // Of the three places, this is the one where a leading dash gains "./"; as a port the
        // value "-" stays "-".
        cases.push_back({"file name " + number, {"MODE=S", "PROTOCOL=ZMO", "PORT=1", "BAUD=2400", value},
            {"DSZ", "port", "1", "speed", "2400", "sz", passedAsName(value)}});
        // Upper-casing leaves PWN as it is, so a port such as ";PWN" still names a program that
        // exists.
        cases.push_back({"port " + number, {"MODE=S", "PROTOCOL=ZMO", "PORT=" + value, "BAUD=2400", "A.ZIP"},
            {"DSZ", "port", upperCased(value), "speed", "2400", "sz", "A.ZIP"}});
        // The value directly follows "/B", so its quotes begin in the middle of a word: "*" must
        // arrive as "/B*", neither expanded nor split off. A receive request without file names
        // ends in R.
        cases.push_back({"baud " + number, {"MODE=R", "PROTOCOL=SEA", "PORT=1", "BAUD=" + value},
            {"CLINK", "/P1", "/B" + upperCased(value), "R"}});
    }
    return cases;
}

class HostileValue : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileValue, ArrivesAsOneLiteralArgument) {
    const HostileCase& c = GetParam();
    Sandbox sandbox;
    // There is no COMSPEC, so the real sh has to parse each value.
    const Outcome outcome = sandbox.run(RunOptions(c.arguments));
    EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
    EXPECT_EQ(outcome.errors, "");
    const std::vector<Record> records = sandbox.records();
    ASSERT_EQ(records.size(), 1u) << "a second program ran";
    EXPECT_EQ(records[0].argv, c.words);
    // Catches what leaves no record: a redirection such as ">pwned" or a touch inside a
    // substitution would leave a file behind.
    EXPECT_EQ(sandbox.strayFiles(), std::vector<std::string>{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, HostileValue, testing::ValuesIn(hostileCases()), ByWhat());
// clang-format on

TEST(HostileValue, AllFileNamesAtOnceStayApart) {
    Sandbox sandbox;
    std::vector<std::string> arguments = {"MODE=S", "PROTOCOL=PUM"};
    std::vector<std::string> words = {"PUMA", "S"};
    // These names sit side by side in one command, so a quote left open in one would swallow the
    // next, and the newline in "e\nPWN" would end the command early. None begins with a dash, so
    // each is expected back exactly as given.
    for (const char* name : {"a'b", "*", ";PWN", "c\"d", "e\nPWN", "$(PWN)"}) {
        arguments.push_back(name);
        words.push_back(name);
    }
    const Outcome outcome = sandbox.run(RunOptions(arguments));
    EXPECT_EQ(outcome.ending, exitedWith(0)) << describe(outcome.ending);
    const std::vector<Record> records = sandbox.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].argv, words);
}

}  // namespace
