// The Windows host's pure rules, run on Linux: what cmd.exe is handed, where the command tail
// starts, how the environment block is read, and how a refused start is sorted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/cmd_escaping.h"
#include "platform/windows/command_line.h"
#include "platform/windows/environment_block.h"
#include "platform/windows/start_errors.h"

using namespace platform::windows;

namespace {

TextView view(const std::string& text) { return TextView(text.data(), text.size()); }

// A command of alternating pieces: literals and field values, as the tables build them.
struct Piece {
    std::string text;
    PartOrigin origin;
};

std::string interpreterLine(const std::string& path, const std::vector<Piece>& pieces, bool& built) {
    DriverCommand command;
    for (const Piece& piece : pieces) command.add(view(piece.text), piece.origin);
    static FixedText<CommandLineCapacity> line;
    built = buildInterpreterCommandLine(view(path), command, line);
    return std::string(line.bytes, line.length);
}

constexpr PartOrigin L = PartOrigin::Literal;
constexpr PartOrigin V = PartOrigin::FieldValue;

TEST(CmdEscaping, PlainCommandsAreTheCommandAfterTheQuotedPathAndSwitch) {
    bool built = false;
    const std::string line = interpreterLine("C:\\WINDOWS\\system32\\cmd.exe",
        {{"DSZ port ", L}, {"1", V}, {" speed ", L}, {"2400", V}, {" sz", L}, {" ", L}, {"A.ZIP", V}, {" ", L},
            {"B.ZIP", V}},
        built);
    EXPECT_TRUE(built);
    EXPECT_EQ(line, "\"C:\\WINDOWS\\system32\\cmd.exe\" /C DSZ port 1 speed 2400 sz A.ZIP B.ZIP");
}

TEST(CmdEscaping, EachMetacharacterOfAValueGetsOneCaret) {
    struct Case {
        std::string value, expected;
    };
    // clang-format off
    const Case cases[] = {
        {"A&B", "A^&B"},   {"A|B", "A^|B"},       {"<IN", "^<IN"},         {">OUT", "^>OUT"},
        {"A^B", "A^^B"},   {"(A)", "^(A^)"},      {"&&||", "^&^&^|^|"},    {"A^", "A^^"},
        {"A,B;C=D", "A,B;C=D"}, {"A\tB", "A\tB"}, {"\xC4\xE9", "\xC4\xE9"}, {"", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        bool built = false;
        EXPECT_EQ(interpreterLine("I", {{"PUMA S ", L}, {c.value, V}}, built), "\"I\" /C PUMA S " + c.expected)
            << c.value;
        EXPECT_TRUE(built) << c.value;
    }
}

TEST(CmdEscaping, LiteralsPassUnchanged) {
    bool built = false;
    EXPECT_EQ(interpreterLine("I", {{"X & (Y)", L}, {"&", V}}, built), "\"I\" /C X & (Y)^&");
    EXPECT_TRUE(built);
}

TEST(CmdEscaping, ValuesThatCmdCannotPassOnReliablyRefuseTheLaunch) {
    for (const std::string bad : {"%PATH%", "50%", "!X!", "A\"B", "A\rB", "A\nB"}) {
        for (std::size_t at = 0; at < 3; ++at) {  // as port, as baud, as a file name
            std::vector<Piece> pieces{{"P ", L}, {"1", V}, {" ", L}, {"2400", V}, {" ", L}, {"A.ZIP", V}};
            pieces[1 + 2 * at].text = bad;
            bool built = true;
            interpreterLine("I", pieces, built);
            EXPECT_FALSE(built) << bad << " at " << at;
        }
    }
}

TEST(CmdEscaping, APathHoldingAQuoteOrALineTooLongIsRefused) {
    bool built = true;
    interpreterLine("C:\\X\" /C EVIL & \"", {{"PUMA S", L}}, built);
    EXPECT_FALSE(built);
    // The quotes, " /C " and "PUMA S A.ZIP" take 18 characters.
    EXPECT_EQ(interpreterLine(std::string(CommandLineCapacity - 18, 'P'), {{"PUMA S ", L}, {"A.ZIP", V}}, built).size(),
        CommandLineCapacity);
    EXPECT_TRUE(built);
    interpreterLine(std::string(CommandLineCapacity - 17, 'P'), {{"PUMA S ", L}, {"A.ZIP", V}}, built);
    EXPECT_FALSE(built);
}

TEST(CmdEscaping, ClassifiesEveryByte) {
    int escaped = 0, refused = 0;
    for (int c = 1; c < 256; ++c) {
        const CmdByte kind = classifyForCmd(static_cast<char>(c));
        escaped += kind == CmdByte::Escaped;
        refused += kind == CmdByte::Refused;
    }
    EXPECT_EQ(escaped, 7);
    EXPECT_EQ(refused, 5);
}

TEST(CommandTail, StartsAfterTheProgramName) {
    struct Case {
        std::string line, tail;
    };
    const Case cases[] = {
        {"XFERHUB MODE=S A.ZIP", " MODE=S A.ZIP"},
        {"XFERHUB   MODE=S  A.ZIP ", "   MODE=S  A.ZIP "},
        {"\"C:\\Program Files\\XFERHUB.EXE\" MODE=S", " MODE=S"},
        {"\"C:\\Program Files\\XFERHUB.EXE\"MODE=S", "MODE=S"},
        {"C:\\\"Program Files\"\\XFERHUB.EXE MODE=S", " Files\"\\XFERHUB.EXE MODE=S"},  // only a leading quote counts
        {"XFERHUB\tMODE=S", "\tMODE=S"},
        {"XFERHUB", ""},
        {"\"C:\\Program Files\\XFERHUB.EXE\"", ""},
        {"\"C:\\UNCLOSED MODE=S", ""},
        {"", ""},
        {" MODE=S", " MODE=S"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line.substr(commandTailStart(view(c.line))), c.tail) << c.line;
}

TEST(EnvironmentBlock, NamesAreUpperCasedValuesAreNot) {
    // The literal's own closing NUL is the empty entry that ends the block.
    char block[] = "=C:=C:\\dir\0ComSpec=C:\\windows\\cmd.exe\0path=c:\\a=b\0noequals\0";
    upperCaseEnvironmentNames(block);
    const std::vector<std::string> expected{"=C:=C:\\dir", "COMSPEC=C:\\windows\\cmd.exe", "PATH=c:\\a=b", "NOEQUALS"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TextView entry = environmentBlockEntry(block, i);
        ASSERT_NE(entry.data, nullptr) << i;
        EXPECT_EQ(std::string(entry.data, entry.length), expected[i]);
    }
    EXPECT_EQ(environmentBlockEntry(block, expected.size()).data, nullptr);
}

TEST(EnvironmentBlock, AnEmptyBlockHasNoEntries) {
    char block[2] = {'\0', '\0'};
    upperCaseEnvironmentNames(block);
    EXPECT_EQ(environmentBlockEntry(block, 0).data, nullptr);
}

TEST(StartErrors, OnlyTheTwoMemoryErrorsMeanLackOfMemory) {
    EXPECT_TRUE(isLackOfMemory(8));   // ERROR_NOT_ENOUGH_MEMORY
    EXPECT_TRUE(isLackOfMemory(14));  // ERROR_OUTOFMEMORY
    for (unsigned long other : {0ul, 2ul, 3ul, 5ul, 193ul, 216ul, 1455ul}) EXPECT_FALSE(isLackOfMemory(other)) << other;
}

}  // namespace
