/*
 * Checks the command lines that the send and receive builders make for a protocol code. A test
 * fills a TransferRequest from plain C strings with requestOf, hands it to buildSendCommand or
 * buildReceiveCommand, and joins the returned parts with plainText to compare them with literal
 * text. One test looks at the parts themselves, because their origins are lost once they are
 * joined.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/command_tables.h"
#include "tests/expected/expected.h"
#include "tests/unit/view_of.h"

namespace {

// The string gets its full size from command.length() before the copy, so copyPlainText has
// exactly that much room and the result holds no closing NUL.
std::string plainText(const DriverCommand& command) {
    std::string text(command.length(), '\0');
    copyPlainText(command, text.data(), text.size());
    return text;
}

struct RequestFields {
    const char* baud;
    const char* port;
    std::vector<const char*> fileNames;
};

TransferRequest requestOf(const char* protocol, const RequestFields& fields) {
    TransferRequest request;
    request.protocol = viewOf(protocol);
    request.baud = viewOf(fields.baud);
    request.port = viewOf(fields.port);
    // The count is both the next free place and the new size. Nothing here checks it against the
    // array, so a caller must stay within its capacity; the longest list in these tests has twenty
    // names.
    for (const char* name : fields.fileNames) request.fileNames.names[request.fileNames.count++] = viewOf(name);
    return request;
}

const RequestFields workedExample{"2400", "1", {"A.ZIP", "B.ZIP"}};

TEST(SendCommandTable, GivesTheWorkedExampleForEveryCode) {
    // Comparing the row counts first catches a code that was added to the table but not to the
    // expected list, which the loop below would pass over.
    ASSERT_EQ(expected::SendCommands.size(), SendCommandRows);
    for (const expected::Command& c : expected::SendCommands)
        EXPECT_EQ(plainText(buildSendCommand(requestOf(c.code.c_str(), workedExample))), c.command) << c.code;
}

TEST(ReceiveCommandTable, GivesTheWorkedExampleForEveryCode) {
    ASSERT_EQ(expected::ReceiveCommands.size(), ReceiveCommandRows);
    for (const expected::Command& c : expected::ReceiveCommands)
        EXPECT_EQ(plainText(buildReceiveCommand(requestOf(c.code.c_str(), workedExample))), c.command) << c.code;
}

// An empty value takes out its own characters but not the literals around it: ZMO without a baud
// gives "speed", two blanks, "sz". A value is not interpreted either, so port "COM2" after KER's
// literal "COM" gives "COMCOM2". KER's receive text ends in a blank of its own, hence two blanks
// before its first file name.
TEST(CommandTables, EmptyFieldsLeaveEmptyPlaces) {
    struct {
        bool send;
        const char* code;
        RequestFields fields;
        const char* command;
    } const cases[] = {
        {true, "PUM", {"2400", "1", {}}, "PUMA S"},
        {true, "ZMO", {"2400", "1", {}}, "DSZ port 1 speed 2400 sz"},
        {true, "SEA", {"2400", "1", {}}, "CLINK /P1 /B2400 T"},
        {true, "TRA", {"", "1", {"A.ZIP", "B.ZIP"}}, "TRLINK -B -P1 S A.ZIP B.ZIP"},
        {true, "ZMO", {"", "1", {"A.ZIP", "B.ZIP"}}, "DSZ port 1 speed  sz A.ZIP B.ZIP"},
        {true, "JMO", {"2400", "", {"A.ZIP", "B.ZIP"}}, "JMODEM S A.ZIP B.ZIP"},
        {true, "KER", {"2400", "COM2", {"A.ZIP", "B.ZIP"}}, "PCKERMIT -l COMCOM2 -b 2400 -s A.ZIP B.ZIP"},
        {false, "SEA", {"2400", "1", {}}, "CLINK /P1 /B2400 R"},
        {false, "CIS", {"2400", "1", {}}, "OZBEXT 1 2400 N 8 1"},
        {false, "PUM", {"2400", "1", {}}, "PUMA R"},
        {false, "KER", {"2400", "1", {}}, "PCKERMIT -l COM1 -b 2400 -r "},
        {false, "ZMO", {"", "", {}}, "DSZ port  speed  rz"},
        {false, "TRA", {"", "1", {"A.ZIP", "B.ZIP"}}, "TRLINK -B -P1 R A.ZIP B.ZIP"},
        {false, "JMO", {"2400", "", {"A.ZIP", "B.ZIP"}}, "JMODEM R A.ZIP B.ZIP"},
        {false, "KER", {"2400", "COM2", {"A.ZIP", "B.ZIP"}}, "PCKERMIT -l COMCOM2 -b 2400 -r  A.ZIP B.ZIP"},
        // The file list: one blank before each name, an empty name included.
        {true, "PUM", {"", "", {"A.ZIP", "B.ZIP"}}, "PUMA S A.ZIP B.ZIP"},
        {true, "PUM", {"", "", {""}}, "PUMA S "},
        {true, "PUM", {"", "", {"A.ZIP", "", "B.ZIP"}}, "PUMA S A.ZIP  B.ZIP"},
        // Field values go in as they are, lower case and all; literals are never upper-cased.
        {true, "ZMO", {"fast", "x", {"a.zip"}}, "DSZ port x speed fast sz a.zip"},
    };
    for (const auto& c : cases) {
        const TransferRequest request = requestOf(c.code, c.fields);
        const DriverCommand command = c.send ? buildSendCommand(request) : buildReceiveCommand(request);
        EXPECT_EQ(plainText(command), c.command) << (c.send ? "send " : "receive ") << c.code;
    }
}

// A code must match in length and case: "ZM" is too short, "ZMO " too long and "zmo" in the wrong
// case. CIS has a receive command but no send command, so the two tables have to be looked up
// separately.
TEST(CommandTables, CodesOutsideTheTableBuildNothing) {
    for (const char* code : {"", "Z", "ZM", "QQQ", "zmo", "ZMO "}) {
        EXPECT_TRUE(buildSendCommand(requestOf(code, workedExample)).empty()) << code;
        EXPECT_TRUE(buildReceiveCommand(requestOf(code, workedExample)).empty()) << code;
    }
    EXPECT_TRUE(buildSendCommand(requestOf("CIS", workedExample)).empty());
    EXPECT_FALSE(buildReceiveCommand(requestOf("CIS", workedExample)).empty());
}

TEST(CommandTables, MarksWhatCameFromTheUser) {
    const DriverCommand command = buildReceiveCommand(requestOf("KER", {"2400", "1", {"A.ZIP", "B.ZIP"}}));
    std::vector<std::string> values;
    std::vector<std::string> names;
    // Literals are joined without the values between them. "PCKERMIT -l COM", " -b " and " -r "
    // are followed by one blank for each of the two names, which gives two blanks after "-b" and
    // three after "-r".
    std::string literals;
    for (std::size_t i = 0; i < command.partCount; ++i) {
        const CommandPart& part = command.parts[i];
        const std::string text(part.text.data, part.text.length);
        if (part.origin == PartOrigin::FieldValue) values.push_back(text);
        else if (part.origin == PartOrigin::FileName) names.push_back(text);
        else literals += text;
    }
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2400"}));
    EXPECT_EQ(names, (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
    EXPECT_EQ(literals, "PCKERMIT -l COM -b  -r   ");
}

TEST(CommandTables, HoldsTwentyFullFileNamesWithoutLoss) {
    RequestFields fields{"2400", "1", {}};
    std::vector<std::string> names;
    // All names are stored before the next loop takes their c_str() pointers. Doing both in one
    // loop would leave dangling pointers, since a growing vector moves its strings.
    for (int i = 0; i < 20; ++i) names.push_back("F" + std::to_string(i));
    for (const std::string& name : names) fields.fileNames.push_back(name.c_str());
    std::string expected = "PCKERMIT -l COM1 -b 2400 -r ";
    for (const std::string& name : names) expected += " " + name;
    EXPECT_EQ(plainText(buildReceiveCommand(requestOf("KER", fields))), expected);
}

}  // namespace
