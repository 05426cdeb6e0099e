// The path cut out of a Kermit receiver's answer to each file header, the packet made anew.
#include <gtest/gtest.h>

#include <string>

#include "protocols/kermit_reply.h"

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
                ReplyNameFilter filter;
                filter.fromSender(packet('#', 'F', "random300k.bin", check, longForm) + "\r");
                const std::string answer = packet('#', 'Y', row.answer, check, longForm);
                const std::string expected = row.sent.empty() ? answer : packet('#', 'Y', row.sent, check, longForm);
                // Whole, or a byte at a time: the same.
                EXPECT_EQ(filter.fromReceiver(answer + "\r"), expected + "\r") << row.label << " check " << check;
                ReplyNameFilter bytewise;
                bytewise.fromSender(packet('#', 'F', "random300k.bin", check, longForm));
                std::string out;
                for (const char byte : answer + "\r") out += bytewise.fromReceiver(std::string(1, byte));
                EXPECT_EQ(out, expected + "\r") << row.label << " byte by byte, check " << check;
                EXPECT_EQ(checkLengthOf(expected), check) << row.label;
            }
        }
    }
}

TEST(KermitReplyNames, EverythingElsePassesAsItIs) {
    const std::string path = "/tmp/.xferhub-Ab12Cd/in/a.bin";
    ReplyNameFilter filter;
    // Before any file header, an answer with a path (to the Send-Init, say) is left alone.
    const std::string early = packet(' ', 'Y', path, 1);
    EXPECT_EQ(filter.fromReceiver(early), early);
    filter.fromSender(packet('$', 'F', "a.bin", 3));
    // The answer to another packet, a data packet, text outside packets: unchanged.
    for (const std::string& piece : {packet('%', 'Y', path, 3), packet('$', 'D', path, 3), std::string("kermit -ir\r")})
        EXPECT_EQ(filter.fromReceiver(piece), piece);
    // An answer whose block check is none of the three (a character of its name changed
    // after the check was made): unchanged.
    std::string damaged = packet('$', 'Y', path, 3);
    damaged[10] = 'X';
    ASSERT_EQ(checkLengthOf(damaged), 0u);
    EXPECT_EQ(filter.fromReceiver(damaged), damaged);
    // The right answer is cut, once.
    const std::string answer = packet('$', 'Y', path, 3);
    EXPECT_EQ(filter.fromReceiver(answer), packet('$', 'Y', "a.bin", 3));
    EXPECT_EQ(filter.fromReceiver(answer), answer) << "a repeated answer, after its header was answered";
    // What is held of a packet cut short goes on when the receiver ends.
    const std::string cut = packet('&', 'D', "data", 1).substr(0, 4);
    EXPECT_EQ(filter.fromReceiver(cut), "");
    EXPECT_EQ(filter.held(), cut);
}

}  // namespace
}  // namespace drivers::protocols::kermit
