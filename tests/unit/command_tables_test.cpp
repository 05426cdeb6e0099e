#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/command_tables.h"
#include "intake/main_flow.h"
#include "tests/expected/expected.h"

namespace {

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

// Built where it stays: the request's file list is a view of its own file names.
struct RequestOf {
    TransferRequest request;

    RequestOf(const char* protocol, const RequestFields& fields) {
        request.protocol = TextView(protocol, std::char_traits<char>::length(protocol));
        request.baud = TextView(fields.baud, std::char_traits<char>::length(fields.baud));
        request.port = TextView(fields.port, std::char_traits<char>::length(fields.port));
        for (const char* name : fields.fileNames)
            request.fileNames.names[request.fileNames.count++] = TextView(name, std::char_traits<char>::length(name));
        request.fileList = buildFileList(request.fileNames);
    }
    RequestOf(const RequestOf&) = delete;
    operator const TransferRequest&() const { return request; }
};

const RequestFields workedExample{"2400", "1", {"A.ZIP", "B.ZIP"}};

TEST(SendCommandTable, GivesTheWorkedExampleForEveryCode) {
    ASSERT_EQ(expected::SendCommands.size(), SendCommandRows);
    for (const expected::Command& c : expected::SendCommands)
        EXPECT_EQ(plainText(buildSendCommand(RequestOf(c.code.c_str(), workedExample))), c.command) << c.code;
}

TEST(ReceiveCommandTable, GivesTheWorkedExampleForEveryCode) {
    ASSERT_EQ(expected::ReceiveCommands.size(), ReceiveCommandRows);
    for (const expected::Command& c : expected::ReceiveCommands)
        EXPECT_EQ(plainText(buildReceiveCommand(RequestOf(c.code.c_str(), workedExample))), c.command) << c.code;
}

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
        // An empty file name still brings its blank.
        {true, "PUM", {"", "", {"A.ZIP", "", "B.ZIP"}}, "PUMA S A.ZIP  B.ZIP"},
        // Field values go in as they are, lower case and all; literals are never upper-cased.
        {true, "ZMO", {"fast", "x", {"a.zip"}}, "DSZ port x speed fast sz a.zip"},
    };
    for (const auto& c : cases) {
        const RequestOf request(c.code, c.fields);
        const DriverCommand command = c.send ? buildSendCommand(request) : buildReceiveCommand(request);
        EXPECT_EQ(plainText(command), c.command) << (c.send ? "send " : "receive ") << c.code;
    }
}

TEST(CommandTables, CodesOutsideTheTableBuildNothing) {
    for (const char* code : {"", "Z", "ZM", "QQQ", "zmo", "ZMO "}) {
        EXPECT_TRUE(buildSendCommand(RequestOf(code, workedExample)).empty()) << code;
        EXPECT_TRUE(buildReceiveCommand(RequestOf(code, workedExample)).empty()) << code;
    }
    EXPECT_TRUE(buildSendCommand(RequestOf("CIS", workedExample)).empty());
    EXPECT_FALSE(buildReceiveCommand(RequestOf("CIS", workedExample)).empty());
}

TEST(CommandTables, MarksWhatCameFromTheUser) {
    const DriverCommand command = buildReceiveCommand(RequestOf("KER", {"2400", "1", {"A.ZIP", "B.ZIP"}}));
    std::vector<std::string> values;
    std::string literals;
    for (std::size_t i = 0; i < command.partCount; ++i) {
        const CommandPart& part = command.parts[i];
        const std::string text(part.text.data, part.text.length);
        if (part.origin == PartOrigin::FieldValue) values.push_back(text);
        else literals += text;
    }
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2400", "A.ZIP", "B.ZIP"}));
    EXPECT_EQ(literals, "PCKERMIT -l COM -b  -r   ");
}

TEST(CommandTables, HoldsTwentyFullFileNamesWithoutLoss) {
    RequestFields fields{"2400", "1", {}};
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("F" + std::to_string(i));
    for (const std::string& name : names) fields.fileNames.push_back(name.c_str());
    std::string expected = "PCKERMIT -l COM1 -b 2400 -r ";
    for (const std::string& name : names) expected += " " + name;
    EXPECT_EQ(plainText(buildReceiveCommand(RequestOf("KER", fields))), expected);
}

}  // namespace
