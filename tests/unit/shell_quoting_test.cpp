#include <gtest/gtest.h>

#include <string>

#include "platform/posix/shell_quoting.h"
#include "tests/unit/view_of.h"

namespace {

using platform::posix::isShellSafe;
using platform::posix::quoteForShell;
using platform::posix::ShellCommandCapacity;

std::string quoted(std::initializer_list<CommandPart> parts) {
    DriverCommand command;
    for (const CommandPart& part : parts) command.add(part.text, part.origin);
    const FixedText<ShellCommandCapacity> text = quoteForShell(command);
    EXPECT_FALSE(text.overflowed);
    return std::string(text.bytes, text.length);
}

CommandPart literal(const char* text) { return {viewOf(text), PartOrigin::Literal}; }
CommandPart value(const char* text) { return {viewOf(text), PartOrigin::FieldValue}; }
CommandPart name(const char* text) { return {viewOf(text), PartOrigin::FileName}; }

TEST(ShellQuoting, QuotesOnlyValuesThatShWouldRead) {
    struct {
        const char* value;
        const char* shellText;
    } const cases[] = {
        {"A.ZIP", "A.ZIP"},
        {"dir/Sub_file-1.2,3+4%5:6=7@8", "dir/Sub_file-1.2,3+4%5:6=7@8"},
        {"", ""},
        {"A B", "'A B'"},
        {"$(touch x)", "'$(touch x)'"},
        {"a;b", "'a;b'"},
        {"`id`", "'`id`'"},
        {"*", "'*'"},
        {"~", "'~'"},
        {"#x", "'#x'"},
        {"a\tb\nc", "'a\tb\nc'"},
        {"back\\slash", "'back\\slash'"},
        {"it's", "'it'\\''s'"},
        {"'", "''\\'''"},
        {"\"q\"", "'\"q\"'"},
        {"caf\xe9", "'caf\xe9'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoted({literal("DSZ port "), value(c.value)}), std::string("DSZ port ") + c.shellText) << c.value;
}

TEST(ShellQuoting, LeavesLiteralsAndEachNameOnItsOwn) {
    EXPECT_EQ(quoted({literal("PCKERMIT -l COM"), value("1"), literal(" -b "), value("24 00"), literal(" -r "),
                  literal(" "), name("A.ZIP"), literal(" "), name("B&C")}),
        "PCKERMIT -l COM1 -b '24 00' -r  A.ZIP 'B&C'");
}

TEST(ShellQuoting, KeepsFileNamesFromReadingAsSwitches) {
    struct {
        const char* name;
        const char* shellText;
    } const cases[] = {
        {"-k", "./-k"},
        {"-", "./-"},
        {"--", "./--"},
        {"-a b", "./'-a b'"},
        {"a-k", "a-k"},
        {"", ""},
        {"./-k", "./-k"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoted({literal("DSZ port 1 speed 2400 sx "), name(c.name)}),
            std::string("DSZ port 1 speed 2400 sx ") + c.shellText)
            << c.name;
    // A port or speed is no file name, and stays as typed.
    EXPECT_EQ(quoted({literal("DSZ port "), value("-1"), literal(" speed "), value("-2")}), "DSZ port -1 speed -2");
}

TEST(ShellQuoting, HasRoomForTheLongestCommandQuotedThroughout) {
    DriverCommand command;
    const std::string quotes(124, '\'');
    command.add(TextView(quotes.data(), quotes.size()), PartOrigin::FieldValue);
    const FixedText<ShellCommandCapacity> text = quoteForShell(command);
    EXPECT_FALSE(text.overflowed);
    EXPECT_EQ(text.length, 2 + 4 * 124u);
}

}  // namespace
