#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/command_tail.h"
#include "tests/unit/view_of.h"

namespace {

enum class CaseRule { KeywordsOnly, WholeTail };

struct ParsedRequest {
    std::string baud, port, mode, protocol;
    std::vector<std::string> fileNames;
    CapacityError capacityError = CapacityError::None;
    bool operator==(const ParsedRequest&) const = default;
};

std::string text(TextView view) { return std::string(view.data, view.length); }

ParsedRequest parse(std::string tail, CaseRule rule) {
    const MutableText trimmed =
        trimCommandTail(MutableText{tail.data(), tail.size()}, rule == CaseRule::WholeTail);
    const TransferRequest request = parseCommandTail(trimmed);
    ParsedRequest parsed{text(request.baud), text(request.port), text(request.mode), text(request.protocol), {},
                         request.capacityError};
    for (std::size_t i = 0; i < request.fileNames.count; ++i) parsed.fileNames.push_back(text(request.fileNames.names[i]));
    return parsed;
}

struct ParseCase {
    const char* tail;
    CaseRule rule;
    ParsedRequest expected;
};

const ParseCase parseCases[] = {
    {"", CaseRule::WholeTail, {"", "", "", "", {""}}},
    {"    ", CaseRule::WholeTail, {"", "", "", "", {""}}},
    {"BAUD=2400 PORT=1 MODE=SEND PROTOCOL=ZMO A.ZIP", CaseRule::WholeTail, {"2400", "1", "S", "ZMO", {"A.ZIP"}}},
    {"   MODE=S A.ZIP", CaseRule::WholeTail, {"", "", "S", "", {"A.ZIP"}}},
    {"mode=receive protocol=zmodem a.zip", CaseRule::WholeTail, {"", "", "R", "ZMO", {"A.ZIP"}}},
    {"MODE=S  A.ZIP", CaseRule::WholeTail, {"", "", "S", "", {"", "A.ZIP"}}},
    {"MODE=S A.ZIP ", CaseRule::WholeTail, {"", "", "S", "", {"A.ZIP", ""}}},
    {"BAUD=1200 BAUD=2400", CaseRule::WholeTail, {"2400", "", "", "", {}}},
    {"BAUD=2400 BAUD=", CaseRule::WholeTail, {"", "", "", "", {}}},
    {"MODE=", CaseRule::WholeTail, {"", "", "", "", {}}},
    {"MODE=SR", CaseRule::WholeTail, {"", "", "S", "", {}}},
    {"PROTOCOL=", CaseRule::WholeTail, {"", "", "", "", {}}},
    {"PROTOCOL=Z", CaseRule::WholeTail, {"", "", "", "Z", {}}},
    {"PROTOCOL=ZMODEM", CaseRule::WholeTail, {"", "", "", "ZMO", {}}},
    {"BAUD PROTOCOL PORT", CaseRule::WholeTail, {"", "", "", "", {"BAUD", "PROTOCOL", "PORT"}}},
    {"A.ZIP MODE=S B.ZIP", CaseRule::WholeTail, {"", "", "S", "", {"A.ZIP", "B.ZIP"}}},
    {"MODE=S\tA.ZIP", CaseRule::WholeTail, {"", "", "S", "", {}}},
    {"\tMODE=S", CaseRule::WholeTail, {"", "", "", "", {"\tMODE=S"}}},
    {"BAUD=FAST PORT=", CaseRule::WholeTail, {"FAST", "", "", "", {}}},
    {"BAUD=PORT=1 PORT=BAUD=2", CaseRule::WholeTail, {"PORT=1", "BAUD=2", "", "", {}}},
    {"a.zip \xe9t\xe9.zip", CaseRule::WholeTail, {"", "", "", "", {"A.ZIP", "\xe9T\xe9.ZIP"}}},
    // Where the host keeps the case of file names, only keywords and their values are upper-cased.
    {"mode=receive protocol=zmodem a.zip", CaseRule::KeywordsOnly, {"", "", "R", "ZMO", {"a.zip"}}},
    {"Baud=fast Port=com2 MODE=s ReadMe.txt", CaseRule::KeywordsOnly, {"FAST", "COM2", "S", "", {"ReadMe.txt"}}},
    {"baud 'x' MODE=S", CaseRule::KeywordsOnly, {"", "", "S", "", {"baud", "'x'"}}},
};

TEST(ParseCommandTail, ClassifiesEachWord) {
    for (const ParseCase& c : parseCases) EXPECT_EQ(parse(c.tail, c.rule), c.expected) << "tail: [" << c.tail << "]";
}

std::string wordsOf(int count) {
    std::string tail = "MODE=S";
    for (int i = 1; i < count; ++i) tail += " N" + std::to_string(i);
    return tail;
}

TEST(ParseCommandTail, RefusesMoreWordsOrNamesThanItHolds) {
    EXPECT_EQ(parse(wordsOf(21), CaseRule::KeywordsOnly).capacityError, CapacityError::None);
    EXPECT_EQ(parse(wordsOf(21), CaseRule::KeywordsOnly).fileNames.size(), 20u);
    EXPECT_EQ(parse(wordsOf(22), CaseRule::KeywordsOnly).capacityError, CapacityError::TooManyFileNames);

    std::string thirtyWords = "A.ZIP" + std::string(29, ' ');  // 29 blanks: 30 words, 29 of them empty
    EXPECT_EQ(parse(thirtyWords, CaseRule::KeywordsOnly).capacityError, CapacityError::TooManyFileNames);
    std::string keywords;
    for (int i = 0; i < 30; ++i) keywords += (i ? " BAUD=" : "BAUD=") + std::to_string(i);
    EXPECT_EQ(parse(keywords, CaseRule::KeywordsOnly).capacityError, CapacityError::None);
    EXPECT_EQ(parse(keywords, CaseRule::KeywordsOnly).baud, "29");
    EXPECT_EQ(parse(keywords + " BAUD=30", CaseRule::KeywordsOnly).capacityError, CapacityError::TooManyWords);
    EXPECT_EQ(parse(thirtyWords + " ", CaseRule::KeywordsOnly).capacityError, CapacityError::TooManyWords);
}

TEST(SplitCommandTail, EveryBlankEndsAWord) {
    struct {
        const char* tail;
        std::vector<std::string> words;
    } const cases[] = {
        {"", {""}},
        {"A", {"A"}},
        {"A B", {"A", "B"}},
        {"A  B", {"A", "", "B"}},
        {"A ", {"A", ""}},
        {" ", {"", ""}},
        {"A\tB", {"A\tB"}},
    };
    for (const auto& c : cases) {
        const CommandWords split = splitCommandTail(viewOf(c.tail));
        std::vector<std::string> words;
        for (std::size_t i = 0; i < split.count; ++i) words.push_back(text(split.words[i]));
        EXPECT_EQ(words, c.words) << "tail: [" << c.tail << "]";
        EXPECT_EQ(split.wordsSeen, c.words.size());
    }
}

}  // namespace
