// The command lines xferhub hands to DSZ and PCKERMIT, and what each driver runs for them.
#include "commands/clink_grammar.h"
#include "commands/driver_main.h"
#include "commands/dsz_grammar.h"
#include "commands/file_lists.h"
#include "commands/jmodem_grammar.h"
#include "commands/mlink_grammar.h"
#include "commands/pckermit_grammar.h"
#include "commands/punter_grammar.h"
#include "commands/superk_grammar.h"
#include "commands/wxmodem_grammar.h"
#include "commands/zmodem_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace drivers {
namespace {

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

struct Runs {
    const char* commandLine;  // the words after the driver's name, as sh splits them
    const char* program;
    const char* arguments;
    unsigned port;
    unsigned speed;  // 0: the line keeps its speed
    const char* filesToSend;
};

void expectRuns(const ParseResult& result, const Runs& row) {
    ASSERT_TRUE(result.plan) << row.commandLine << ": " << result.error;
    EXPECT_EQ(result.plan->program, row.program) << row.commandLine;
    // A plan names a program or the driver's own engine, never both.
    EXPECT_EQ(static_cast<bool>(result.plan->engine), result.plan->program.empty()) << row.commandLine;
    EXPECT_EQ(joined(result.plan->arguments), row.arguments) << row.commandLine;
    EXPECT_EQ(result.plan->port, row.port) << row.commandLine;
    EXPECT_EQ(result.plan->speed.value_or(0), row.speed) << row.commandLine;
    EXPECT_EQ(joined(result.plan->filesToSend), row.filesToSend) << row.commandLine;
}

TEST(DszArguments, EachCommandOfTheTablesRunsItsLrzszProtocolOrEngine) {
    const Runs rows[] = {
        {"port 1 speed 2400 sz A.ZIP B.ZIP", "sz", "--zmodem -v -- A.ZIP B.ZIP", 1, 2400, "A.ZIP B.ZIP"},
        {"port 1 speed 2400 sb -y A.ZIP B.ZIP", "sz", "--ymodem -vv -- A.ZIP B.ZIP", 1, 2400, "A.ZIP B.ZIP"},
        // YMODEM-1K and YMODEM-G are the driver's own engine: no program runs.
        {"port 1 speed 2400 sb -k A.ZIP", "", "", 1, 2400, "A.ZIP"},
        {"port 1 speed 2400 sx A.ZIP", "sz", "--xmodem -vv -- A.ZIP", 1, 2400, "A.ZIP"},
        {"port 1 speed 2400 sx -k A.ZIP", "sz", "--xmodem --1k -vv -- A.ZIP", 1, 2400, "A.ZIP"},
        // Batch receivers take the names from the sender: the request's names are not used.
        {"port 2 speed 9600 rz A.ZIP B.ZIP", "rz", "--zmodem -vv --rename --keep-uppercase", 2, 9600, ""},
        {"port 2 speed 9600 rb -y", "rz", "--ymodem -vv --rename --keep-uppercase", 2, 9600, ""},
        {"port 2 speed 9600 rb -g A.ZIP", "", "", 2, 9600, ""},
        {"port 2 speed 9600 rx A.ZIP", "rz", "--xmodem -vv --rename -- A.ZIP", 2, 9600, ""},
        {"port 2 speed 9600 rc A.ZIP", "rz", "--xmodem --with-crc -vv --rename -- A.ZIP", 2, 9600, ""},
    };
    for (const Runs& row : rows) expectRuns(parseDszArguments(split(row.commandLine)), row);
}

TEST(DszArguments, SaysWhatTheResultsAreReadAs) {
    struct {
        const char* commandLine;
        bool sending;
        LoggedProtocol protocol;
        unsigned blockSize;
        const char* receiveFolder;
        const char* arguments;
    } const rows[] = {
        {"port 1 speed 2400 sz A", true, LoggedProtocol::Zmodem, 1024, ".", "--zmodem -v -- A"},
        {"port 1 speed 2400 sb -k A", true, LoggedProtocol::Ymodem, 1024, ".", ""},
        {"port 1 speed 2400 sx A", true, LoggedProtocol::Xmodem, 128, ".", "--xmodem -vv -- A"},
        {"port 1 speed 2400 sx -k A", true, LoggedProtocol::Xmodem, 1024, ".", "--xmodem --1k -vv -- A"},
        {"port 1 speed 2400 rb -g", false, LoggedProtocol::Ymodem, 1024, ".", ""},
        // XMODEM's one file is written under its last part and stored beside the name given.
        {"port 1 speed 2400 rx in/sub/A.BIN", false, LoggedProtocol::Xmodem, 128, "in/sub",
            "--xmodem -vv --rename -- A.BIN"},
        {"port 1 speed 2400 rc /A.BIN", false, LoggedProtocol::Xmodem, 128, "/",
            "--xmodem --with-crc -vv --rename -- A.BIN"},
    };
    for (const auto& row : rows) {
        const ParseResult result = parseDszArguments(split(row.commandLine));
        ASSERT_TRUE(result.plan) << row.commandLine << ": " << result.error;
        EXPECT_EQ(result.plan->sending, row.sending) << row.commandLine;
        EXPECT_EQ(result.plan->protocol, row.protocol) << row.commandLine;
        EXPECT_EQ(result.plan->blockSize, row.blockSize) << row.commandLine;
        EXPECT_EQ(result.plan->receiveFolder, row.receiveFolder) << row.commandLine;
        EXPECT_EQ(joined(result.plan->arguments), row.arguments) << row.commandLine;
    }
}

TEST(DszArguments, EmptyFieldsLeaveNoWordBehind) {
    // "DSZ port 3 speed  rz": no BAUD= word; the line keeps its speed.
    expectRuns(
        parseDszArguments(split("port 3 speed rz")), {"", "rz", "--zmodem -vv --rename --keep-uppercase", 3, 0, ""});
    expectRuns(parseDszArguments({"port", "12", "speed", "115200", "sz", "my file.txt"}),
        {"", "sz", "--zmodem -v -- my file.txt", 12, 115200, "my file.txt"});
}

struct Refused {
    std::vector<std::string> words;
    const char* error;
};

TEST(DszArguments, RefusesWhatWouldRunTheWrongTransfer) {
    const Refused rows[] = {
        {{"port", "speed", "rz"}, "no port given"},
        {{"port", "1X", "speed", "2400", "sz", "A"}, "port 1X is not a number from 1 up"},
        {{"port", "1;rm -rf x", "speed", "2400", "sz", "A"}, "port 1;rm -rf x is not a number from 1 up"},
        {{"port", "0", "speed", "2400", "sz", "A"}, "port 0 is not a number from 1 up"},
        {{"port", "1", "speed", "FAST", "sz", "A"}, "speed FAST is not a number"},
        {{"port", "1", "speed", "2401", "sz", "A"}, "speed 2401 is not supported"},
        {{"port", "1", "speed", "4000001", "sz", "A"}, "speed 4000001 is out of range (at most 4000000)"},
        {{"port", "1", "speed", "100000000", "sb", "-k", "A"}, "speed 100000000 is out of range (at most 4000000)"},
        {{"port", "1", "speed", "2400", "sb", "-g", "A"}, "unknown switch -g for sb"},
        {{"port", "1", "speed", "2400", "sz", "-k", "A"}, "unknown switch -k for sz"},
        {{"port", "1", "speed", "2400", "sz", "A", "--unrestrict"}, "unknown switch --unrestrict"},
        {{"port", "1", "speed", "2400", "rz", "-U"}, "unknown switch -U for rz"},
        {{"port", "1", "speed", "2400", "sq", "A"}, "unknown command sq"},
        {{"port", "1", "speed", "2400"}, "no command given (sz, sb, sx, rz, rb, rx or rc)"},
        {{"port", "1", "2400", "sz", "A"}, "expected speed after the port"},
        {{"speed", "2400", "sz", "A"}, "expected: port P speed B COMMAND FILES"},
        {{}, "expected: port P speed B COMMAND FILES"},
        {{"port", "1", "speed", "2400", "sz"}, "no file to send"},
        {{"port", "1", "speed", "2400", "sx", "A", "B"}, "XMODEM sends one file at a time"},
        {{"port", "1", "speed", "2400", "rc"}, "XMODEM receives into one named file"},
        {{"port", "1", "speed", "2400", "rx", "A", "B"}, "XMODEM receives into one named file"},
        {{"port", "1", "speed", "2400", "rc", "dir/"}, "XMODEM receives into a file, not dir/"},
        {{"port", "1", "speed", "2400", "rc", "dir/.."}, "XMODEM receives into a file, not dir/.."},
    };
    for (const Refused& row : rows) {
        const ParseResult result = parseDszArguments(row.words);
        EXPECT_FALSE(result.plan) << joined(row.words);
        EXPECT_EQ(result.error, row.error) << joined(row.words);
    }
}

TEST(KermitArguments, SendsAndReceivesThroughCKermitOnATerminalDescriptor) {
    // Logged for the results; a send takes its names from the driver's list, literally; a
    // receive takes no more from the sender than the files' bytes and names.
    const char* const receive =
        "-Y -H -B -q -i -C set file names literal, set receive pathnames off, set attributes disposition off, "
        "set attributes protection off, set file collision rename, set transaction-log brief, "
        "log transactions ../transactions.log, receive, exit";
    const char* const send =
        "-Y -H -B -q -i -P -C set file names literal, set wildcard-expansion off, set transaction-log brief, "
        "log transactions ../transactions.log, send /listfile:../files.lst, exit";
    // Below 9600 bit/s the packets, the window and the timeout fit the line's speed.
    const std::string slow2400 =
        "set receive packet-length 240, set send packet-length 240, set window 4, set send timeout 13 fixed, "
        "set receive timeout 13, ";
    const std::string slow300 =
        "set receive packet-length 90, set send packet-length 90, set window 4, set send timeout 29 fixed, "
        "set receive timeout 29, ";
    const std::string slowSend = std::string(send).insert(std::string(send).find("set transaction-log"), slow2400);
    const std::string slowReceive =
        std::string(receive).insert(std::string(receive).find("set transaction-log"), slow300);
    const Runs rows[] = {
        {"-l COM1 -b 2400 -s A.ZIP B.ZIP", "kermit", slowSend.c_str(), 1, 2400, "A.ZIP B.ZIP"},
        {"-l COM1 -b 300 -r", "kermit", slowReceive.c_str(), 1, 300, ""},
        {"-l COM1 -b 19200 -s A.ZIP B.ZIP", "kermit", send, 1, 19200, "A.ZIP B.ZIP"},
        {"-l COM2 -b 9600 -r A.ZIP B.ZIP", "kermit", receive, 2, 9600, ""},
        {"-l COM2 -b 9600 -r", "kermit", receive, 2, 9600, ""},
        {"-l COM4 -b -r", "kermit", receive, 4, 0, ""},
    };
    for (const Runs& row : rows) {
        const ParseResult result = parseKermitArguments(split(row.commandLine));
        expectRuns(result, row);
        if (result.plan) {
            EXPECT_EQ(result.plan->lineHandOver, LineHandOver::TerminalOnDescriptor);
        }
    }
}

TEST(KermitArguments, RefusesWhatWouldRunTheWrongTransfer) {
    const Refused rows[] = {
        {{"-l", "COM", "-b", "2400", "-s", "A"}, "no port given"},
        {{"-l", "COMCOM2", "-b", "2400", "-r"}, "port COM2 is not a number from 1 up"},
        {{"-l", "/dev/ttyS0", "-b", "2400", "-r"}, "expected a line COMP after -l"},
        {{"-l", "COM1", "-b", "2400", "-x"}, "unknown switch -x"},
        {{"-l", "COM1", "-b", "2400", "-s", "A", "-C"}, "unknown switch -C"},
        {{"-l", "COM1", "-b", "2400"}, "expected -s or -r"},
        {{"-l", "COM1", "-s", "A"}, "expected -b after the line"},
        {{"-l", "COM1", "-b", "2400", "-s"}, "no file to send"},
        {{"-b", "2400", "-s", "A"}, "expected: -l COMP -b B -s|-r FILES"},
    };
    for (const Refused& row : rows) {
        const ParseResult result = parseKermitArguments(row.words);
        EXPECT_FALSE(result.plan) << joined(row.words);
        EXPECT_EQ(result.error, row.error) << joined(row.words);
    }
}

// A reader of list files held in memory; a missing one reads as "No such file or directory".
ListReader listsOf(std::map<std::string, std::string> lists) {
    return [lists = std::move(lists)](const std::string& path, std::string& text) -> std::string {
        const auto found = lists.find(path);
        if (found == lists.end()) return "No such file or directory";
        text = found->second;
        return {};
    };
}

const std::map<std::string, std::string> boardLists{
    {"q.lst", "/files/A ONE.ZIP\r\n/files/b.txt\r\n"},
    {"lf.lst", "rel/c.bin\n\n  blank ends  \n@literal\nlast-without-end"},
    {"cr.lst", "x\r\r\ny\r"},
    {"empty.lst", ""},
    {"blank-lines.lst", "\n\r\n\n"},
    {"nul.lst", std::string("a\nb\0c\n", 6)},
};

TEST(FileLists, EachBatchSendTakesTheNamesOfItsListInPlaceOfTheWord) {
    const Runs rows[] = {
        // sz takes the names as its arguments, after "--"; named files and lists mix, in order.
        {"port 1 speed 2400 sz @q.lst", "sz", "--zmodem -v -- /files/A ONE.ZIP /files/b.txt", 1, 2400,
            "/files/A ONE.ZIP /files/b.txt"},
        {"port 1 speed 2400 sb -y first @q.lst ./@real", "sz",
            "--ymodem -vv -- first /files/A ONE.ZIP /files/b.txt ./@real", 1, 2400,
            "first /files/A ONE.ZIP /files/b.txt ./@real"},
        // Blanks at a line's ends are the name's; empty lines are skipped; a listed @ is a name.
        {"port 1 speed 2400 sb -k @lf.lst", "", "", 1, 2400, "rel/c.bin   blank ends   @literal last-without-end"},
        // Only one CR before the line end is dropped.
        {"port 1 speed 2400 sz @cr.lst", "sz", "--zmodem -v -- x\r y", 1, 2400, "x\r y"},
        {"-l COM1 -b 19200 -s @q.lst", "kermit", "", 1, 19200, "/files/A ONE.ZIP /files/b.txt"},
        {"/P1 /B2400 T @q.lst", "", "", 1, 2400, "/files/A ONE.ZIP /files/b.txt"},
        {"PORT 1 SPEED 2400 SM @q.lst", "", "", 1, 2400, "/files/A ONE.ZIP /files/b.txt"},
        {"p1 s2400 sjb f @q.lst", "", "", 1, 2400, "/files/A ONE.ZIP /files/b.txt"},
        // A file whose own name begins with @ is named ./@NAME, and "@" alone is a name.
        {"port 1 speed 2400 sz ./@q.lst @", "sz", "--zmodem -v -- ./@q.lst @", 1, 2400, "./@q.lst @"},
    };
    const std::map<std::string, ArgumentParser> parsers{{"port", parseDszArguments}, {"-l", parseKermitArguments},
        {"/P1", parseClinkArguments}, {"PORT", parseMlinkArguments}, {"p1", parseSuperkArguments}};
    for (const Runs& row : rows) {
        const std::vector<std::string> words = split(row.commandLine);
        ParseResult result = parsers.at(words.front())(words);
        ASSERT_TRUE(result.plan) << row.commandLine << ": " << result.error;
        EXPECT_EQ(expandFileLists(*result.plan, listsOf(boardLists)), "") << row.commandLine;
        // kermit reads the names from the list the driver writes, not its arguments.
        if (result.plan->program == "kermit") result.plan->arguments.clear();
        expectRuns(result, row);
    }
}

TEST(FileLists, AListThatCannotBeReadOrNamesNoFileIsRefusedInOneLine) {
    const Refused rows[] = {
        {{"port", "1", "speed", "2400", "sz", "@gone.lst"},
            "cannot read the list @gone.lst: No such file or directory"},
        {{"port", "1", "speed", "2400", "sz", "A", "@empty.lst"}, "the list @empty.lst names no file"},
        {{"port", "1", "speed", "2400", "sz", "@blank-lines.lst"}, "the list @blank-lines.lst names no file"},
        {{"port", "1", "speed", "2400", "sz", "@nul.lst"}, "the list @nul.lst holds a NUL byte on line 2"},
    };
    for (const Refused& row : rows) {
        ParseResult result = parseDszArguments(row.words);
        ASSERT_TRUE(result.plan) << joined(row.words);
        EXPECT_EQ(expandFileLists(*result.plan, listsOf(boardLists)), row.error) << joined(row.words);
    }
}

TEST(FileLists, HoldAtMostTenThousandFilesWhereverTheyComeFrom) {
    std::string many;
    for (int index = 0; index < 10000; ++index) many += "/files/" + std::to_string(index) + "\n";
    const ListReader read = listsOf({{"many.lst", many}, {"more.lst", many + "one too many\n"}});
    ParseResult full = parseDszArguments(split("port 1 speed 2400 sz @many.lst"));
    ASSERT_TRUE(full.plan);
    EXPECT_EQ(expandFileLists(*full.plan, read), "");
    EXPECT_EQ(full.plan->filesToSend.size(), 10000u);
    EXPECT_EQ(full.plan->arguments.size(), 10003u);
    EXPECT_EQ(full.plan->filesToSend.back(), "/files/9999");
    for (const char* line : {"port 1 speed 2400 sz @more.lst", "port 1 speed 2400 sz A @many.lst"}) {
        ParseResult over = parseDszArguments(split(line));
        ASSERT_TRUE(over.plan);
        EXPECT_EQ(expandFileLists(*over.plan, read), "more than 10000 files to send") << line;
    }
}

TEST(FileLists, OneFileProtocolsRefuseAList) {
    const struct {
        ArgumentParser parse;
        const char* commandLine;
        const char* error;
    } rows[] = {
        {parseDszArguments, "port 1 speed 2400 sx @x.lst", "XMODEM sends one file at a time, not a list"},
        {parseDszArguments, "port 1 speed 2400 sx -k @x.lst", "XMODEM sends one file at a time, not a list"},
        {parseDszArguments, "port 1 speed 2400 rc @x.lst", "XMODEM receives into one named file, not a list"},
        {parsePunterArguments, "S P1 B2400 @x.lst", "Punter C1 sends one file at a time, not a list"},
        {parsePunterArguments, "R P1 B2400 @x.lst", "Punter C1 receives into one named file, not a list"},
        {parseWxmodemArguments, "-s -l COM1 -f @x.lst", "WXmodem sends one file at a time, not a list"},
        {parseJmodemArguments, "S1 @x.lst", "one file at a time, not a list"},
    };
    for (const auto& row : rows) {
        const ParseResult result = row.parse(split(row.commandLine));
        EXPECT_FALSE(result.plan) << row.commandLine;
        EXPECT_EQ(result.error, row.error) << row.commandLine;
    }
    // Its own file beginning with @ is named ./@NAME.
    EXPECT_TRUE(parsePunterArguments(split("S P1 B2400 ./@x.lst")).plan);
    EXPECT_TRUE(parseDszArguments(split("port 1 speed 2400 sx ./@x.lst")).plan);
}

LineName lineOf(LineName::Kind kind, bool telnet = false) {
    LineName line;
    line.kind = kind;
    line.telnet = telnet;
    return line;
}

TEST(ZmodemWindow, FitsTheLinesSpeedAndTheShorterOfSzsWaitAndTheLineTimeout) {
    struct {
        unsigned speed;  // BAUD=; 0: not given
        LineName line;
        unsigned lineTimeout;
        unsigned window;
    } const rows[] = {
        // A quarter is what the line moves in 15 s, in whole subpackets of 1024 bytes.
        {2400, lineOf(LineName::Device), 60, 12288},
        {9600, lineOf(LineName::StandardInput), 60, 57344},
        {38400, lineOf(LineName::Inherited), 60, 229376},
        {115200, lineOf(LineName::Device), 60, 688128},
        {4000000, lineOf(LineName::Device), 60, 23998464},
        // At least one subpacket: 8.5 s at 1200 bit/s, 34 s at 300.
        {1200, lineOf(LineName::Device), 60, 4096},
        {300, lineOf(LineName::Device), 60, 4096},
        {50, lineOf(LineName::Device), 60, 4096},
        // A shorter line timeout shortens it; a longer one or none leaves sz's wait.
        {9600, lineOf(LineName::Device), 20, 16384},
        {2400, lineOf(LineName::Inherited), 5, 4096},
        {9600, lineOf(LineName::Device), 0, 57344},
        {9600, lineOf(LineName::Device), 300, 57344},
        // No known speed: without BAUD=, a connection, telnet on a line handed over.
        {0, lineOf(LineName::Device), 60, 688128},
        {0, lineOf(LineName::StandardInput), 20, 229376},
        {1200, lineOf(LineName::Tcp), 60, 688128},
        {1200, lineOf(LineName::Tcp, true), 60, 688128},
        {2400, lineOf(LineName::StandardInput, true), 20, 229376},
        {2400, lineOf(LineName::Inherited, true), 60, 688128},
    };
    for (const auto& row : rows) {
        const std::optional<unsigned> speed = row.speed == 0 ? std::nullopt : std::optional<unsigned>(row.speed);
        EXPECT_EQ(zmodemWindowBytes(speed, row.line, row.lineTimeout), row.window)
            << row.speed << " bit/s, line kind " << row.line.kind << (row.line.telnet ? " telnet" : "") << ", timeout "
            << row.lineTimeout;
    }
}

TEST(ZmodemWindow, AsksForAnswersWellWithinBothWaitsAtEverySpeed) {
    for (const unsigned speed : {300u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
        for (const unsigned lineTimeout : {0u, 5u, 10u, 20u, 30u, 60u, 600u}) {
            const unsigned window = zmodemWindowBytes(speed, lineOf(LineName::Device), lineTimeout);
            const double limit = lineTimeout == 0 ? 60.0 : std::min(60.0, double(lineTimeout));
            const double bytesPerSecond = speed / 10.0;
            const unsigned quarter = window / 4;
            EXPECT_EQ(quarter % SzSubpacketBytes, 0u) << speed << " bit/s, timeout " << lineTimeout;
            // A file whose every byte is escaped takes two bytes of the line for each; a
            // quarter of one subpacket is the least sz asks after, however long that takes.
            if (quarter > SzSubpacketBytes) {
                EXPECT_LE(2 * quarter / bytesPerSecond, limit / 2) << speed << " bit/s, timeout " << lineTimeout;
            }
            // And no smaller than that needs: a window that stops sz short costs speed.
            EXPECT_GT(quarter + SzSubpacketBytes, bytesPerSecond * limit / 4)
                << speed << " bit/s, timeout " << lineTimeout;
        }
    }
}

TEST(ZmodemWindow, GoesOnlyToZmodemSendsAfterTheProtocolsOption) {
    struct {
        const char* commandLine;
        const char* arguments;
    } const rows[] = {
        {"port 1 speed 1200 sz A.ZIP B.ZIP", "--zmodem --windowsize 4096 -v -- A.ZIP B.ZIP"},
        {"port 1 speed sz A.ZIP", "--zmodem --windowsize 688128 -v -- A.ZIP"},
        {"port 1 speed 1200 rz", "--zmodem -vv --rename --keep-uppercase"},
        {"port 1 speed 1200 sb -k A.ZIP", ""},
        {"port 1 speed 1200 sx A.ZIP", "--xmodem -vv -- A.ZIP"},
    };
    for (const auto& row : rows) {
        ParseResult result = parseDszArguments(split(row.commandLine));
        ASSERT_TRUE(result.plan) << row.commandLine << ": " << result.error;
        addZmodemWindow(*result.plan, lineOf(LineName::Device), 60);
        EXPECT_EQ(joined(result.plan->arguments), row.arguments) << row.commandLine;
    }
    ParseResult kermit = parseKermitArguments(split("-l COM1 -b 1200 -s A.ZIP"));
    ASSERT_TRUE(kermit.plan);
    const std::vector<std::string> before = kermit.plan->arguments;
    addZmodemWindow(*kermit.plan, lineOf(LineName::Device), 60);
    EXPECT_EQ(kermit.plan->arguments, before);
}

// Every command that --help lists is one the driver takes, with FILE standing for a name.
std::vector<std::vector<std::string>> helpCommands(const char* usage, const std::string& linePrefix) {
    std::vector<std::vector<std::string>> commands;
    std::istringstream in(usage);
    bool inCommands = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Usage: ", 0) == 0 || line.rfind("       ", 0) == 0) {
            std::vector<std::string> words = split(line.substr(7));
            words.erase(words.begin());  // the driver's name
            const bool general = std::find(words.begin(), words.end(), "COMMAND") != words.end();
            if (!general && words != std::vector<std::string>{"--help"}) commands.push_back(words);
        } else if (line == "Commands:") {
            inCommands = true;
        } else if (inCommands && line.rfind("  ", 0) == 0) {
            std::vector<std::string> words = split(linePrefix + line.substr(0, 17));
            commands.push_back(words);
        } else {
            inCommands = false;
        }
    }
    for (auto& words : commands)
        for (std::string& word : words) {
            if (word == "FILE" || word == "FILE..." || word == "[FILE...]") word = "A.ZIP";
            if (word == "COMP") word = "COM1";
            if (word == "P") word = "1";
            if (word == "B") word = "2400";
        }
    return commands;
}

TEST(DriverHelp, ListsOnlyCommandsTheDriverTakes) {
    const auto dsz = helpCommands(DszUsage, "port 1 speed 2400 ");
    EXPECT_EQ(dsz.size(), 10u);
    for (const auto& words : dsz) EXPECT_TRUE(parseDszArguments(words).plan) << joined(words);
    const auto kermit = helpCommands(KermitUsage, "");
    EXPECT_EQ(kermit.size(), 2u);
    for (const auto& words : kermit) EXPECT_TRUE(parseKermitArguments(words).plan) << joined(words);
}

}  // namespace
}  // namespace drivers
