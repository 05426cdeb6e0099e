// The Kermit packets mended between the line and kermit: over-long packets put in the extended
// form, the path cut out of a receiver's answer to each file header.
#include <gtest/gtest.h>

#include <string>

#include "protocols/kermit_filter.h"

namespace drivers::protocols::kermit {
namespace {

// A packet of TYPE with sequence number SEQ (as its character) and DATA, with a block check of
// `check` characters: built by the filter's own rebuild from an empty packet of that form.
std::string packet(char sequence, char type, const std::string& data, std::size_t check, bool longForm = false) {
    const std::string shape =
        longForm ? std::string("\x01 ") + sequence + type + "  " + "!" : std::string("\x01#") + sequence + type;
    return withData(shape, data, check);
}

TEST(KermitReplyNames, TheAnswerToAFileHeaderKeepsOnlyTheNamesLastPart) {
    const struct {
        const char* label;
        std::string answer;  // the receiver's data
        std::string sent;    // what the sender must get as data, "" for the packet unchanged
    } rows[] = {
        {"a path", "/tmp/.xferhub-Ab12Cd/in/random300k.bin", "random300k.bin"},
        {"a name with blanks", "/srv/board uploads/.xferhub-x/in/a b.zip", "a b.zip"},
        {"prefixed characters after the cut", "/w/in/a##b#Mc.txt", "a##b#Mc.txt"},
        {"a repeat whose count is a slash", "/w/in/~/xyz", "~/xyz"},
        {"no path", "plain.txt", ""},
        {"a path that ends in a slash", "/w/in/", ""},
    };
    for (const std::size_t check : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        for (const bool longForm : {false, true}) {
            for (const auto& row : rows) {
                PacketFilter filter(true);
                filter.fromFarEnd(packet('#', 'F', "random300k.bin", check, longForm) + "\r");
                const std::string answer = packet('#', 'Y', row.answer, check, longForm);
                const std::string expected = row.sent.empty() ? answer : packet('#', 'Y', row.sent, check, longForm);
                // Whole, or a byte at a time: the same.
                EXPECT_EQ(filter.fromProgram(answer + "\r"), expected + "\r") << row.label << " check " << check;
                PacketFilter bytewise(true);
                bytewise.fromFarEnd(packet('#', 'F', "random300k.bin", check, longForm));
                std::string out;
                for (const char byte : answer + "\r") out += bytewise.fromProgram(std::string(1, byte));
                EXPECT_EQ(out, expected + "\r") << row.label << " byte by byte, check " << check;
                EXPECT_EQ(checkLengthOf(expected), check) << row.label;
            }
        }
    }
}

TEST(KermitReplyNames, EverythingElsePassesAsItIs) {
    const std::string path = "/tmp/.xferhub-Ab12Cd/in/a.bin";
    PacketFilter filter(true);
    // Before any file header, an answer with a path (to the Send-Init, say) is left alone.
    const std::string early = packet(' ', 'Y', path, 1);
    EXPECT_EQ(filter.fromProgram(early), early);
    filter.fromFarEnd(packet('$', 'F', "a.bin", 3));
    // The answer to another packet, a data packet, text outside packets: unchanged.
    for (const std::string& piece : {packet('%', 'Y', path, 3), packet('$', 'D', path, 3), std::string("kermit -ir\r")})
        EXPECT_EQ(filter.fromProgram(piece), piece);
    // An answer whose block check is none of the three (a character of its name changed
    // after the check was made): unchanged.
    std::string damaged = packet('$', 'Y', path, 3);
    damaged[10] = 'X';
    ASSERT_EQ(checkLengthOf(damaged), 0u);
    EXPECT_EQ(filter.fromProgram(damaged), damaged);
    // The right answer is cut, once.
    const std::string answer = packet('$', 'Y', path, 3);
    EXPECT_EQ(filter.fromProgram(answer), packet('$', 'Y', "a.bin", 3));
    EXPECT_EQ(filter.fromProgram(answer), answer) << "a repeated answer, after its header was answered";
    // What is held of a packet cut short goes on when the receiver ends.
    const std::string cut = packet('&', 'D', "data", 1).substr(0, 4);
    EXPECT_EQ(filter.fromProgram(cut), "");
    EXPECT_EQ(filter.heldFromProgram(), cut);
}

// C-Kermit's over-long packet: a normal packet whose length character says more than 94.
std::string overLong(char sequence, char type, const std::string& data, std::size_t check) {
    std::string built = std::string("\x01") + static_cast<char>(32 + 2 + data.size() + check) + sequence + type + data;
    return built + blockCheck(std::string_view(built).substr(1), check);
}

std::string letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
    return text;
}

TEST(KermitOverLongPackets, GoOnInTheExtendedFormEitherWay) {
    for (const std::size_t check : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        for (const std::size_t length : {std::size_t{95}, std::size_t{96}}) {
            const std::string data = letters(length - 2 - check);
            const std::string sent = overLong('%', 'D', data, check);
            ASSERT_EQ(checkLengthOf(sent), check);
            const std::string expected = packet('%', 'D', data, check, true);
            ASSERT_EQ(expected[1], ' ') << "the extended form";
            ASSERT_EQ(checkLengthOf(expected), check);
            for (const bool receiving : {false, true}) {
                PacketFilter filter(receiving);
                EXPECT_EQ(filter.fromProgram(sent + "\r"), expected + "\r") << "from kermit, " << length;
                EXPECT_EQ(filter.fromFarEnd("\r" + sent), "\r" + expected) << "from the far end, " << length;
                std::string bytewise;
                for (const char byte : sent) bytewise += filter.fromFarEnd(std::string(1, byte));
                EXPECT_EQ(bytewise, expected) << "byte by byte, " << length << ", check " << check;
            }
        }
    }
}

TEST(KermitOverLongPackets, OnlyWholeOnesWithTheirCheckAreMended) {
    PacketFilter filter(false);
    // Damaged on the way: its block check no longer holds, so it goes on as it came.
    std::string damaged = overLong('%', 'D', letters(90), 3);
    damaged[20] = '!';
    EXPECT_EQ(filter.fromFarEnd(damaged), damaged);
    // The longest normal packet is no over-long one.
    const std::string longest = packet('%', 'D', letters(89), 3);
    ASSERT_EQ(longest[1], '~');
    EXPECT_EQ(filter.fromFarEnd(longest), longest);
    // One cut short by the line's end goes on as it came when the line ends.
    const std::string cut = overLong('&', 'D', letters(90), 3).substr(0, 40);
    EXPECT_EQ(filter.fromFarEnd(cut), "");
    EXPECT_EQ(filter.heldFromFarEnd(), cut);
    // On a receive, an over-long answer to a file header loses its path and the extended form.
    PacketFilter receiving(true);
    receiving.fromFarEnd(packet('$', 'F', "a.bin", 3));
    const std::string path = "/srv/uploads/.xferhub-x/in/" + letters(90 - 27 - 6) + "/a.bin";
    ASSERT_EQ(path.size(), 90u);
    EXPECT_EQ(receiving.fromProgram(overLong('$', 'Y', path, 3)), packet('$', 'Y', "a.bin", 3));
}

}  // namespace
}  // namespace drivers::protocols::kermit
