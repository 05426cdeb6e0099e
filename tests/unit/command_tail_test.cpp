/*
 * Checks how a command tail is cut into words and sorted into baud, port, mode, protocol and file
 * names. The helper parse runs trimCommandTail and then parseCommandTail under one of the two host
 * rules and copies the result into a ParsedRequest, which the case tables compare as a whole.
 * Further tests probe the limits on words and names, and call splitCommandTail directly to see the
 * words before they are sorted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/command_tail.h"
#include "tests/unit/view_of.h"

namespace {

// The hosts' two rules: DOS and Windows hand over the tail as typed, cut at blanks and
// upper-cased as a whole; POSIX hands over the arguments, each one word, joined with NUL, and
// upper-cases only the keywords and their values.
enum class HostRule { PosixArguments, TypedTail };

// Owns its strings, so it outlives the buffer that was parsed. The defaulted comparison covers
// capacityError too: a case that doesn't mention it expects None.
struct ParsedRequest {
    std::string baud, port, mode, protocol;
    std::vector<std::string> fileNames;
    CapacityError capacityError = CapacityError::None;
    bool operator==(const ParsedRequest&) const = default;
};

std::string text(TextView view) { return std::string(view.data, view.length); }

// The tail comes by value because upper-casing is done in the buffer itself; the caller's string
// stays as it was. The views in the request are turned into strings before this copy goes out of
// scope.
ParsedRequest parse(std::string tail, HostRule rule) {
    // Trimming and parsing must get the same separator. With a blank in place of NUL, an argument
    // such as "my file's.txt" would fall apart into two names.
    const char separator = rule == HostRule::TypedTail ? ' ' : '\0';
    const MutableText trimmed =
        trimCommandTail(MutableText{tail.data(), tail.size()}, rule == HostRule::TypedTail, separator);
    const TransferRequest request = parseCommandTail(trimmed, separator);
    ParsedRequest parsed{
        text(request.baud), text(request.port), text(request.mode), text(request.protocol), {}, request.capacityError};
    for (std::size_t i = 0; i < request.fileNames.count; ++i)
        parsed.fileNames.push_back(text(request.fileNames.names[i]));
    return parsed;
}

// The POSIX host's tail for these arguments.
std::string joinedArguments(const std::vector<std::string>& arguments) {
    std::string tail;
    // The separator goes before each argument but the first, so an empty first argument shows up
    // as a leading NUL. It is built as std::string(1, '\0') because the literal "\0" would be
    // appended as an empty string. No arguments and one empty argument both give an empty tail.
    for (std::size_t i = 0; i < arguments.size(); ++i) (tail += i ? std::string(1, '\0') : "") += arguments[i];
    return tail;
}

ParsedRequest parseArguments(const std::vector<std::string>& arguments) {
    return parse(joinedArguments(arguments), HostRule::PosixArguments);
}

ParsedRequest parseTypedTail(const std::string& tail) { return parse(tail, HostRule::TypedTail); }

struct ParseCase {
    const char* tail;
    ParsedRequest expected;
};

// Leading blanks are dropped, but a doubled or trailing blank makes an empty file name, and so
// does an empty tail. A repeated keyword overwrites the earlier value, even with nothing. MODE
// keeps one character and PROTOCOL at most three, which is why "MODE=S\tA.ZIP" gives just "S": a
// tab doesn't end a word. A keyword without "=" is a file name, and bytes outside ASCII keep their
// value.
const ParseCase parseCases[] = {
    {"", {"", "", "", "", {""}}},
    {"    ", {"", "", "", "", {""}}},
    {"BAUD=2400 PORT=1 MODE=SEND PROTOCOL=ZMO A.ZIP", {"2400", "1", "S", "ZMO", {"A.ZIP"}}},
    {"   MODE=S A.ZIP", {"", "", "S", "", {"A.ZIP"}}},
    {"mode=receive protocol=zmodem a.zip", {"", "", "R", "ZMO", {"A.ZIP"}}},
    {"MODE=S  A.ZIP", {"", "", "S", "", {"", "A.ZIP"}}},
    {"MODE=S A.ZIP ", {"", "", "S", "", {"A.ZIP", ""}}},
    {"BAUD=1200 BAUD=2400", {"2400", "", "", "", {}}},
    {"BAUD=2400 BAUD=", {"", "", "", "", {}}},
    {"MODE=", {"", "", "", "", {}}},
    {"MODE=SR", {"", "", "S", "", {}}},
    {"PROTOCOL=", {"", "", "", "", {}}},
    {"PROTOCOL=Z", {"", "", "", "Z", {}}},
    {"PROTOCOL=ZMODEM", {"", "", "", "ZMO", {}}},
    {"BAUD PROTOCOL PORT", {"", "", "", "", {"BAUD", "PROTOCOL", "PORT"}}},
    {"A.ZIP MODE=S B.ZIP", {"", "", "S", "", {"A.ZIP", "B.ZIP"}}},
    {"MODE=S\tA.ZIP", {"", "", "S", "", {}}},
    {"\tMODE=S", {"", "", "", "", {"\tMODE=S"}}},
    {"BAUD=FAST PORT=", {"FAST", "", "", "", {}}},
    {"BAUD=PORT=1 PORT=BAUD=2", {"PORT=1", "BAUD=2", "", "", {}}},
    {"a.zip \xe9t\xe9.zip", {"", "", "", "", {"A.ZIP", "\xe9T\xe9.ZIP"}}},
};

TEST(ParseCommandTail, ClassifiesEachWord) {
    for (const ParseCase& c : parseCases) EXPECT_EQ(parseTypedTail(c.tail), c.expected) << "tail: [" << c.tail << "]";
}

// Each argument is one word: blanks inside it are its own, an empty argument an empty word,
// and only the keywords and their values are upper-cased.
struct ArgumentsCase {
    std::vector<std::string> arguments;
    ParsedRequest expected;
};

// Nothing is trimmed here, so " MODE=S" is a file name. In "mode=s protocol=zmo" the whole rest is
// the value of MODE, cut to "S", and the protocol stays PUM from the argument before it.
// "baud=2400 x" shows that a value is upper-cased past its blank.
const ArgumentsCase argumentsCases[] = {
    {{}, {"", "", "", "", {""}}},
    {{"mode=receive", "protocol=zmodem", "a.zip"}, {"", "", "R", "ZMO", {"a.zip"}}},
    {{"Baud=fast", "Port=com2", "MODE=s", "ReadMe.txt"}, {"FAST", "COM2", "S", "", {"ReadMe.txt"}}},
    {{"baud", "'x'", "MODE=S"}, {"", "", "S", "", {"baud", "'x'"}}},
    {{"MODE=S", "my file's.txt"}, {"", "", "S", "", {"my file's.txt"}}},
    {{"MODE=S", "", "A.ZIP", ""}, {"", "", "S", "", {"", "A.ZIP", ""}}},
    {{"", "MODE=S"}, {"", "", "S", "", {""}}},
    {{"MODE=S", "  A.ZIP  ", "\tB"}, {"", "", "S", "", {"  A.ZIP  ", "\tB"}}},
    {{"port=1 2", "MODE=S"}, {"", "1 2", "S", "", {}}},
    {{"PROTOCOL=PUM", "mode=s protocol=zmo"}, {"", "", "S", "PUM", {}}},
    {{"BAUD=1200", "baud=2400 x"}, {"2400 X", "", "", "", {}}},
    {{" MODE=S"}, {"", "", "", "", {" MODE=S"}}},
};

TEST(ParseCommandTail, TakesEachArgumentAsOneWord) {
    for (const ArgumentsCase& c : argumentsCases) {
        std::string shown;
        // Brackets make empty arguments and outer blanks visible in a failure message.
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        EXPECT_EQ(parseArguments(c.arguments), c.expected) << "arguments: " << shown;
    }
}

// Gives count words in all, MODE=S included, so wordsOf(21) holds twenty file names. The count
// must be at least 1.
std::string wordsOf(int count) {
    std::string tail = "MODE=S";
    for (int i = 1; i < count; ++i) tail += " N" + std::to_string(i);
    return tail;
}

// Two limits are at work: twenty file names and thirty words. Keywords count as words but not as
// names, so they are used to reach the second limit without touching the first.
TEST(ParseCommandTail, RefusesMoreWordsOrNamesThanItHolds) {
    EXPECT_EQ(parseTypedTail(wordsOf(21)).capacityError, CapacityError::None);
    EXPECT_EQ(parseTypedTail(wordsOf(21)).fileNames.size(), 20u);
    EXPECT_EQ(parseTypedTail(wordsOf(22)).capacityError, CapacityError::TooManyFileNames);

    std::string thirtyWords = "A.ZIP" + std::string(29, ' ');  // 29 blanks: 30 words, 29 of them empty
    EXPECT_EQ(parseTypedTail(thirtyWords).capacityError, CapacityError::TooManyFileNames);
    std::string keywords;
    for (int i = 0; i < 30; ++i) keywords += (i ? " BAUD=" : "BAUD=") + std::to_string(i);
    EXPECT_EQ(parseTypedTail(keywords).capacityError, CapacityError::None);
    // All thirty words were read, as the last one, BAUD=29, has replaced the others.
    EXPECT_EQ(parseTypedTail(keywords).baud, "29");
    EXPECT_EQ(parseTypedTail(keywords + " BAUD=30").capacityError, CapacityError::TooManyWords);
    // These 31 words also hold more than twenty names; the word limit is the one reported.
    EXPECT_EQ(parseTypedTail(thirtyWords + " ").capacityError, CapacityError::TooManyWords);

    // Counted in arguments, however many blanks they hold.
    std::vector<std::string> arguments(30, "BAUD=1 2 3 4 5");
    EXPECT_EQ(parseArguments(arguments).capacityError, CapacityError::None);
    // An empty argument still adds a separator and thus a 31st word.
    arguments.push_back("");
    EXPECT_EQ(parseArguments(arguments).capacityError, CapacityError::TooManyWords);
    std::vector<std::string> names(21, "a b");
    // Replacing one of the 21 leaves exactly twenty names, the most that fit; the name added below
    // is the one too many.
    names[0] = "MODE=S";
    EXPECT_EQ(parseArguments(names).fileNames.size(), 20u);
    names.push_back("c d");
    EXPECT_EQ(parseArguments(names).capacityError, CapacityError::TooManyFileNames);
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
        // This call skips the trimming, so a single blank gives two empty words here, while a tail
        // of blanks sent through parse gives one.
        const CommandWords split = splitCommandTail(viewOf(c.tail), ' ');
        std::vector<std::string> words;
        for (std::size_t i = 0; i < split.count; ++i) words.push_back(text(split.words[i]));
        EXPECT_EQ(words, c.words) << "tail: [" << c.tail << "]";
        EXPECT_EQ(split.wordsSeen, c.words.size());
    }
}

}  // namespace
