// Per-file results: reading what lrzsz and C-Kermit report, judging each file from it, the
// DSZLOG line, storing a received file under the first free name, and the progress and
// summary lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/printable.h"
#include "results/dsz_log.h"
#include "results/engine_files.h"
#include "results/program_report.h"
#include "results/progress_line.h"
#include "results/transfer_results.h"
#include "results/working_folder.h"

namespace drivers {
namespace {

namespace fs = std::filesystem;

// lrzsz's lines as sz -vv and rz -vv write them, progress lines ending in CR.
const char* const ZmodemSendBatch =
    "Sending: a.bin\r\n"
    "Bytes Sent:   1024/ 300000   BPS:803097   ETA 00:00  \r"
    "Bytes Sent: 299008/ 300000   BPS:40112920 ETA 00:00  \r"
    "Bytes Sent: 300000   BPS:32901663                        \r\n"
    "Sending: b.txt\r\n"
    "Bytes Sent:      0/      2   BPS:0        ETA 00:00  \r"
    "Bytes Sent:      2   BPS:3289                            \r\n"
    "Transfer complete\r\n";
const char* const ZmodemReceiveBatch =
    "rz waiting to receive.\r\n"
    "Receiving: a.bin\r\n"
    "Bytes received:    1024/ 300000   BPS:2644684 ETA 00:00  \r"
    "Bytes received:  300000/ 300000   BPS:37599091                \r\n"
    "Receiving: b.txt\r\n"
    "Bytes received:       2/      2   BPS:5433                  \r\n"
    "Transfer complete\r\n";
const char* const ZmodemReceiveCutOff =
    "rz waiting to receive.\r\n"
    "Receiving: big.bin\r\n"
    "Bytes received:  19796992/ 30000000   BPS:3759909 ETA 00:02  \r"
    "Retry 0: Got TIMEOUT\r\n"
    "Transfer incomplete\r\n";
// A header without the size: rz gives 2000000000 instead.
const char* const ZmodemReceiveSizeless =
    "rz waiting to receive.\r\n"
    "Receiving: a.bin\r\n"
    "Bytes received:    1024/2000000000   BPS:833974 ETA 39:58  \r"
    "Bytes received:  300000/2000000000   BPS:8980417                \r\n"
    "Receiving: empty.bin\r\n"
    "Bytes received:       0/2000000000   BPS:0                     \r\n"
    "Transfer complete\r\n";
const char* const ZmodemReceiveSizelessCutOff =
    "rz waiting to receive.\r\n"
    "Receiving: a.bin\r\n"
    "Bytes received:   99328/2000000000   BPS:8684676 ETA 03:50  \r"
    "Retry 0: TIMEOUT\r\n"
    "rz: a.bin removed.\r\n"
    "Transfer incomplete\r\n";
const char* const YmodemSend =
    "Sending: a.bin\r\n"
    "Ymodem sectors/kbytes sent:   0/ 0k\r"
    "Bytes Sent: 300032   BPS:129052                          \r\n"
    "Sending: \r\n"
    "Transfer complete\r\n";
const char* const XmodemSend =
    "Sending ../s/a, b.bin, 2343 blocks: Give your local XMODEM receive command now.\r\n"
    "Bytes Sent: 300032   BPS:240962                          \r\n"
    "Transfer complete\r\n";
const char* const XmodemReceive =
    "rz: ready to receive out.bin\r\n"
    "Blocks received: 1\r"
    "Bytes received:  300032   BPS:240945                \r\n"
    "Transfer complete\r\n";
const char* const ZmodemSkipped =
    "Sending: a.bin\r\n"
    "sz: skipped: ../s/a.bin\r\n"
    "Transfer complete\r\n";

LrzszReport reportOf(const std::string& text, std::size_t pieceSize = 7) {
    LrzszReport report;
    // Fed in small pieces, as a pipe hands them over.
    for (std::size_t at = 0; at < text.size(); at += pieceSize) report.take(text.substr(at, pieceSize), 1.0 + at);
    report.finish(1000.0);
    return report;
}

TEST(LrzszReport, ReadsEachFileFromTheProgramsLines) {
    struct Expected {
        std::string name;
        std::uint64_t bytes;
        std::optional<std::uint64_t> size;
        bool finished;
        bool refused;
        unsigned retries;
    };
    struct {
        const char* what;
        const char* text;
        std::vector<Expected> files;
        bool complete;
    } const cases[] = {
        {"ZMODEM batch sent", ZmodemSendBatch,
            {{"a.bin", 300000, 300000, true, false, 0}, {"b.txt", 2, 2, true, false, 0}}, true},
        {"ZMODEM batch received", ZmodemReceiveBatch,
            {{"a.bin", 300000, 300000, true, false, 0}, {"b.txt", 2, 2, true, false, 0}}, true},
        {"ZMODEM receive cut off", ZmodemReceiveCutOff, {{"big.bin", 19796992, 30000000, false, false, 1}}, false},
        {"ZMODEM received without sizes", ZmodemReceiveSizeless,
            {{"a.bin", 300000, std::nullopt, true, false, 0}, {"empty.bin", 0, std::nullopt, true, false, 0}}, true},
        {"ZMODEM without a size, cut off", ZmodemReceiveSizelessCutOff,
            {{"a.bin", 99328, std::nullopt, false, false, 1}}, false},
        {"a sent file of rz's stand-in size keeps it", "Sending: a.bin\r\nBytes Sent: 1024/2000000000   BPS:1 ETA 9\r",
            {{"a.bin", 1024, 2000000000, false, false, 0}}, false},
        {"YMODEM sent, in blocks", YmodemSend, {{"a.bin", 300032, std::nullopt, true, false, 0}}, true},
        {"XMODEM sent, a comma in the path", XmodemSend, {{"../s/a, b.bin", 300032, std::nullopt, true, false, 0}},
            true},
        {"XMODEM received", XmodemReceive, {{"out.bin", 300032, std::nullopt, true, false, 0}}, true},
        {"ZMODEM skipped by the receiver", ZmodemSkipped, {{"a.bin", 0, std::nullopt, false, true, 0}}, true},
        {"nothing at all", "", {}, false},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {1u, 7u, 4096u}) {
            const LrzszReport report = reportOf(c.text, piece);
            ASSERT_EQ(report.files().size(), c.files.size()) << c.what;
            for (std::size_t i = 0; i < c.files.size(); ++i) {
                const FileReport& got = report.files()[i];
                EXPECT_EQ(got.name, c.files[i].name) << c.what;
                EXPECT_EQ(got.bytes, c.files[i].bytes) << c.what;
                EXPECT_EQ(got.size, c.files[i].size) << c.what;
                EXPECT_EQ(got.finished, c.files[i].finished) << c.what;
                EXPECT_EQ(got.refused, c.files[i].refused) << c.what;
                EXPECT_EQ(got.retries, c.files[i].retries) << c.what;
            }
            EXPECT_EQ(report.transferComplete(), c.complete) << c.what;
        }
    }
    EXPECT_EQ(reportOf(ZmodemReceiveCutOff).lastMessage(), "Transfer incomplete");
}

TEST(LrzszReport, ANameCutAtItsLineEndTakesTheOneNameOnDiskItBegins) {
    LrzszReport report = reportOf(
        "Receiving: a\nZ 999999 forged.zip 0\r\n"
        "Bytes received:       3/      3   BPS:3000\r\n"
        "Receiving: two\r\n"
        "Receiving: x\r\n"
        "Receiving: plain\r\n");
    report.matchNamesOnDisk({"a\nZ 999999 forged.zip 0", "two\nb", "two\rc", "xy", "x y", "plain", "plain\nother"});
    ASSERT_EQ(report.files().size(), 4u);
    EXPECT_EQ(report.files()[0].name, "a\nZ 999999 forged.zip 0");
    EXPECT_EQ(report.files()[1].name, "two") << "two names begin with it: neither is taken";
    EXPECT_EQ(report.files()[2].name, "x") << "no line end after it";
    EXPECT_EQ(report.files()[3].name, "plain") << "on disk as it is";
}

TEST(KermitTransactions, ReadTheBriefLogPathsWithCommasAndLineEndsIncluded) {
    const std::vector<KermitTransaction> got = readKermitTransactions(
        "20261222,18:24:32,SEND,/tmp/s/a*,4,binary,OK,\"0.005sec 800cps\"\n"
        "20261222,18:24:33,RECV,/tmp/r/a, b,c.txt,182,binary,OK,\"1.250sec 145cps\"\n"
        "20261222,18:24:34,RECV,/tmp/r/cut.bin,9273344,binary,FAILED,\"2.000sec 10cps\"\n"
        "not a transaction\n"
        "20261222,18:24:35,RECV,/tmp/r/x,notanumber,binary,OK,\"0.005sec 1cps\"\n"
        "20261222,18:24:36,RECV,/tmp/r/a\nZ 999999 38400 bps 3324 cps 0 errors 66 1024 f.zip 0\n,3,binary,OK,\"0.1sec "
        "30cps\"\n");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].path, "/tmp/r/a\nZ 999999 38400 bps 3324 cps 0 errors 66 1024 f.zip 0\n") << "a name's line ends";
    EXPECT_EQ(got[3].bytes, 3u);
    EXPECT_TRUE(got[0].sending);
    EXPECT_EQ(got[0].path, "/tmp/s/a*");
    EXPECT_EQ(got[0].bytes, 4u);
    EXPECT_TRUE(got[0].ok);
    EXPECT_DOUBLE_EQ(got[0].seconds, 0.005);
    EXPECT_FALSE(got[1].sending);
    EXPECT_EQ(got[1].path, "/tmp/r/a, b,c.txt");
    EXPECT_EQ(got[1].bytes, 182u);
    EXPECT_DOUBLE_EQ(got[1].seconds, 1.25);
    EXPECT_FALSE(got[2].ok);
    EXPECT_EQ(got[2].status, "FAILED");
}

TEST(DszLog, LinesInDszsLayout) {
    DszLogEntry entry{'Z', 46532, 38400, 3324, 0, 66, 1024, PrintableName("DSZ.COM")};
    EXPECT_EQ(dszLogLine(entry), "Z  46532 38400 bps 3324 cps   0 errors    66 1024 DSZ.COM 0\n");
    entry = DszLogEntry{'E', 1234567, 0, 12345, 1000, 0, 128, PrintableName("dir/a.bin.1")};
    EXPECT_EQ(dszLogLine(entry), "E 1234567     0 bps 12345 cps 1000 errors     0  128 dir/a.bin.1 0\n");
}

TEST(DszLog, LettersForEachProtocolAndEnding) {
    struct {
        LoggedProtocol protocol;
        char received;
        char sent;
    } const rows[] = {
        {LoggedProtocol::Zmodem, 'Z', 'z'},
        {LoggedProtocol::Ymodem, 'B', 'b'},
        {LoggedProtocol::Xmodem, 'R', 'S'},
        {LoggedProtocol::Kermit, 'R', 'S'},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(dszLogLetter(row.protocol, false, FileVerdict::Whole), row.received);
        EXPECT_EQ(dszLogLetter(row.protocol, true, FileVerdict::Whole), row.sent);
        for (const bool sending : {false, true}) {
            EXPECT_EQ(dszLogLetter(row.protocol, sending, FileVerdict::Failed), 'E');
            EXPECT_EQ(dszLogLetter(row.protocol, sending, FileVerdict::LineLost), 'L');
        }
    }
}

class TemporaryFolder : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/xferhub-results-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path root;
};

using DszLogFile = TemporaryFolder;

TEST_F(DszLogFile, IsAppendedToAndNeverTruncated) {
    const fs::path log = root / "dsz.log";
    write(log, "Z  1 0 bps 1 cps 0 errors 0 1024 old 0\n");
    EXPECT_EQ(appendToDszLog(log, {"z line\n", "E line\n"}), "");
    EXPECT_EQ(read(log), "Z  1 0 bps 1 cps 0 errors 0 1024 old 0\nz line\nE line\n");
    EXPECT_NE(appendToDszLog((root / "no" / "such" / "log").string(), {"x\n"}), "");
}

using ReceiveStore = TemporaryFolder;

TEST_F(ReceiveStore, TakesTheFirstFreeNameAndNeverWritesThroughALink) {
    const fs::path receiving = root / "receiving";
    const fs::path outside = root / "outside";
    fs::create_directory(receiving);
    fs::create_directory(outside);
    write(receiving / "a.txt", "old");
    write(receiving / "a.txt.1", "older");
    fs::create_symlink(outside / "b.txt", receiving / "b.txt");  // dangling, pointing outside
    write(outside / "c.txt", "outside");
    fs::create_symlink(outside / "c.txt", receiving / "c.txt");  // to a file outside

    std::string storedAt;
    {
        WorkingFolder folder;
        ASSERT_EQ(folder.make(receiving), "");
        EXPECT_EQ(fs::path(folder.incoming()).parent_path().parent_path(), receiving) << "made beside its files";
        for (const char* name : {"a.txt", "b.txt", "c.txt", "new.txt", "line\nZ forged"})
            write(fs::path(folder.incoming()) / name, name);
        EXPECT_EQ(folder.store("a.txt", PrintableName("a.txt"), receiving).path, (receiving / "a.txt.2").string());
        EXPECT_EQ(folder.store("b.txt", PrintableName("b.txt"), receiving).path, (receiving / "b.txt.1").string());
        EXPECT_EQ(folder.store("c.txt", PrintableName("c.txt"), receiving).path, (receiving / "c.txt.1").string());
        EXPECT_EQ(folder.store("new.txt", PrintableName("new.txt"), receiving).path, (receiving / "new.txt").string());
        EXPECT_EQ(folder.store("line\nZ forged", PrintableName("line\nZ forged"), receiving).path,
            (receiving / "line_Z forged").string());
        EXPECT_NE(folder.store("never.txt", PrintableName("never.txt"), receiving).error, "");
        write(fs::path(folder.incoming()) / "partial.bin", "cut");
        storedAt = folder.incoming();
    }
    EXPECT_EQ(read(receiving / "a.txt"), "old");
    EXPECT_EQ(read(receiving / "a.txt.1"), "older");
    EXPECT_EQ(read(receiving / "a.txt.2"), "a.txt");
    EXPECT_FALSE(fs::exists(outside / "b.txt")) << "written through a link";
    EXPECT_EQ(read(outside / "c.txt"), "outside");
    EXPECT_FALSE(fs::exists(fs::path(storedAt).parent_path())) << "the working folder and the partial file stay";
}

TEST_F(ReceiveStore, AReadOnlyFolderGetsNothingAndSaysWhy) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const fs::path receiving = root / "receiving";
    fs::create_directory(receiving);
    fs::permissions(receiving, fs::perms::owner_read | fs::perms::owner_exec);
    WorkingFolder folder;
    ASSERT_EQ(folder.make(receiving), "");  // in the temporary folder instead
    write(fs::path(folder.incoming()) / "a.txt", "x");
    EXPECT_NE(folder.store("a.txt", PrintableName("a.txt"), receiving).error, "");
    EXPECT_TRUE(fs::is_empty(receiving));
}

TEST_F(ReceiveStore, ANameTooLongForItsSuffixIsShortenedAndKeepsItsExtension) {
    const fs::path receiving = root / "receiving";
    fs::create_directory(receiving);
    const std::string longest = std::string(251, 'n') + ".zip";  // 255 bytes, the most a name may have
    write(receiving / longest, "old");
    WorkingFolder folder;
    ASSERT_EQ(folder.make(receiving), "");
    write(fs::path(folder.incoming()) / longest, "new");
    const WorkingFolder::Stored stored = folder.store(longest, PrintableName(longest), receiving);
    ASSERT_EQ(stored.error, "");
    EXPECT_EQ(stored.path, (receiving / (std::string(249, 'n') + ".zip.1")).string());
    EXPECT_EQ(read(stored.path), "new");
    EXPECT_EQ(read(receiving / longest), "old");
}

TEST(StoredNames, SuffixWithinTheLimitExtensionKeptNoCharacterCutInTwo) {
    const std::string e = "\xc3\xa9";  // é, two bytes
    const struct {
        std::string name;
        unsigned suffix;
        std::size_t limit;
        std::string expected;
    } rows[] = {
        {"a.zip", 0, 255, "a.zip"},
        {"a.zip", 1, 255, "a.zip.1"},
        {"abcdef.zip", 12, 12, "abcde.zip.12"},
        {"abcdefgh", 1, 8, "abcdef.1"},                  // no extension: the end goes
        {"ab.cdefghij", 1, 8, "ab.cde.1"},               // an extension that leaves no stem is no extension
        {".profile", 1, 8, ".profi.1"},                  // nor is a leading dot
        {"ab" + e + e + ".z", 1, 8, "ab" + e + ".z.1"},  // é kept whole or not at all
        {"a" + e + e + ".z", 1, 8, "a" + e + ".z.1"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(nameWithSuffix(row.name, row.suffix, row.limit), row.expected) << row.name << " " << row.suffix;
}

TEST(Printable, ControlCharactersAndBytesThatAreNotUtf8BecomeUnderscoresEverythingElseStays) {
    const struct {
        std::string text;
        std::string shown;
    } rows[] = {
        {"plain name.zip", "plain name.zip"},
        {"a\nZ 999999 forged.zip 0", "a_Z 999999 forged.zip 0"},
        {"tab\tvt\vff\fcr\r", "tab_vt_ff_cr_"},
        {"\x1b]0;title\x07\x1b[2J", "_]0;title__[2J"},
        {"del\x7f", "del_"},
        {"c1\xc2\x9b"
         "2J \xc2\x85",
            "c1_2J _"},                                                    // CSI and NEL as UTF-8
        {"caf\xc3\xa9 \xc2\xa0\xc2\xa9", "caf\xc3\xa9 \xc2\xa0\xc2\xa9"},  // é, a no-break space, ©
        {std::string("nul\0x", 5), "nul_x"},
        {"csi\x9b"
         "2J osc\x9d"
         "0;t\x9c",
            "csi_2J osc_0;t_"},  // single C1 bytes, as 8-bit terminals read them
        {"latin1 caf\xe9.txt", "latin1 caf_.txt"},
        {"cut \xe2\x82", "cut __"},                             // a sequence cut short
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong __ ___"},  // '/' written long
        {"surrogate \xed\xa0\x80", "surrogate ___"},
        {"beyond \xf4\x90\x80\x80 \xf5", "beyond ____ _"},
        {"euro \xe2\x82\xac emoji \xf0\x9f\x98\x80", "euro \xe2\x82\xac emoji \xf0\x9f\x98\x80"},
    };
    for (const auto& row : rows) EXPECT_EQ(printable(row.text), row.shown) << row.text;
}

TEST(WorkingName, TheLastPartPrintableNeverEmptyOrAboveFreeAndWithinTheLimit) {
    const std::string longStem(300, 'n');
    const auto named = [](std::vector<std::string> names) {
        std::vector<EngineFileReport> reports;
        for (std::string& name : names)
            reports.push_back(EngineFileReport{PrintableName(name), 0, {}, true, true, {}, 0});
        return reports;
    };
    const std::vector<EngineFileReport> taken = named({"A.ZIP", "A.ZIP.1", "unnamed"});
    const struct {
        std::string sent;
        std::string working;
    } rows[] = {
        {"A.ZIP", "A.ZIP.2"},  // the first free of NAME, NAME.1 ...
        {"B.ZIP", "B.ZIP"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/C.TXT", "C.TXT"},
        {"", "unnamed.1"},
        {".", "unnamed.1"},
        {"..", "unnamed.1"},
        {"dir/", "unnamed.1"},
        {"csi\x9b"
         "2J\nforged",
            "csi_2J_forged"},
        {longStem + ".zip", std::string(NAME_MAX - 4, 'n') + ".zip"},
    };
    for (const auto& row : rows) EXPECT_EQ(workingName(row.sent, taken), row.working) << row.sent;
    // A long name that is taken keeps its suffix and its extension within the limit.
    const std::vector<EngineFileReport> longTaken = named({std::string(NAME_MAX - 4, 'n') + ".zip"});
    const PrintableName second = workingName(longStem + ".zip", longTaken);
    EXPECT_EQ(second, std::string(NAME_MAX - 6, 'n') + ".zip.1");
}

TEST_F(ReceiveStore, WithNoFolderNamedTheWorkingFolderIsInTheTemporaryFolder) {
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before != nullptr ? before : "";
    setenv("TMPDIR", root.c_str(), 1);
    {
        WorkingFolder folder;
        EXPECT_EQ(folder.make(""), "");
        EXPECT_EQ(fs::path(folder.incoming()).parent_path().parent_path(), root) << "never in /";
    }
    if (before != nullptr) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

using Leftovers = TemporaryFolder;

TEST_F(Leftovers, OnlyQuietUnlockedFoldersOfTheUserGo) {
    // Left by a run that is gone: unlocked; its age is the quiet time each call gives.
    fs::create_directories(root / ".xferhub-gone01" / "in");
    write(root / ".xferhub-gone01" / "in" / "partial.bin", "x");
    fs::create_directory(root / ".xferhub-other");  // not a working folder's name
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / ".xferhub-link01");
    WorkingFolder live;
    ASSERT_EQ(live.make(root), "");
    EXPECT_TRUE(live.leftovers().empty()) << "a folder that changed a moment ago is left alone";

    const std::vector<std::string> removed = removeLeftoverFolders(root.string(), 0);
    EXPECT_EQ(removed, std::vector<std::string>{(root / ".xferhub-gone01").string()});
    EXPECT_FALSE(fs::exists(root / ".xferhub-gone01"));
    EXPECT_TRUE(fs::exists(live.incoming())) << "a live run's folder, locked, is never touched";
    EXPECT_TRUE(fs::exists(root / ".xferhub-other"));
    EXPECT_TRUE(fs::exists(root / "elsewhere")) << "a link is never followed";
    EXPECT_TRUE(fs::is_symlink(root / ".xferhub-link01"));
}

// Every output of a received name takes the cleaned one, whichever kind of transfer brought it:
// the name as the far end sent it holds a line end, a terminal's escape and a byte of no
// character. It arrives by rz's lines (and as rz writes it into the working folder), by kermit's
// transaction log, or through an engine's sink.
using HostileName = TemporaryFolder;

TEST_F(HostileName, ReachesTheSummaryDszlogAndTheStoreOnlyCleaned) {
    const std::string sent = "evil\x1b[2J\nZ 1 0 bps 1 cps 0 errors 0 1024 forged 0\x9b.bin";
    const std::string cleaned = "evil_[2J_Z 1 0 bps 1 cps 0 errors 0 1024 forged 0_.bin";
    enum class Kind { Lrzsz, Kermit, Engine };
    const auto arrive = [&](Kind kind, TransferResults& results) {
        const fs::path working = results.programFolder();
        if (kind == Kind::Engine) {
            protocols::FileSink& sink = *results.engineSink();
            ASSERT_TRUE(sink.begin(sent, 4));
            ASSERT_TRUE(sink.write("data", 4));
            sink.end(true, "");
            return;
        }
        write(working / sent, "data");
        if (kind == Kind::Kermit) {
            write(working.parent_path() / KermitLogName,
                "20261222,18:24:32,RECV,/far/" + sent + ",4,binary,OK,\"0.005sec 800cps\"\n");
            return;
        }
        const std::string said =
            "Receiving: " + sent + "\nBytes received:       4/       4   BPS:800\n" + "Transfer complete\n";
        ASSERT_EQ(::write(results.messagesDescriptor(), said.data(), said.size()), static_cast<ssize_t>(said.size()));
    };
    for (const Kind kind : {Kind::Lrzsz, Kind::Kermit, Kind::Engine}) {
        const std::string what = "kind " + std::to_string(static_cast<int>(kind)) + ": ";
        const fs::path receiving = root / std::to_string(static_cast<int>(kind));
        fs::create_directory(receiving);
        TransferPlan plan;
        plan.sending = false;
        plan.receiveFolder = receiving.string();
        plan.protocol = kind == Kind::Kermit ? LoggedProtocol::Kermit : LoggedProtocol::Zmodem;
        if (kind == Kind::Engine) plan.engine = [](protocols::FileSource*, protocols::FileSink*) { return nullptr; };
        const fs::path log = receiving.string() + ".log";
        std::string shown;
        {
            TransferResults results(plan, "DSZ", log.string());
            ASSERT_EQ(results.prepare(), "");
            arrive(kind, results);
            results.programStarted();
            testing::internal::CaptureStderr();
            const std::string notWhole = results.finish(TransferVerdict{false, "", true});
            shown = testing::internal::GetCapturedStderr();
            EXPECT_EQ(notWhole, "") << what;
            EXPECT_TRUE(results.transferWhole()) << what;
        }
        const std::string stored = (receiving / cleaned).string();
        EXPECT_EQ(read(stored), "data") << what;
        EXPECT_EQ(std::distance(fs::directory_iterator(receiving), fs::directory_iterator()), 1) << what;
        EXPECT_EQ(shown.rfind("DSZ: " + cleaned + ": 4 bytes in ", 0), 0u) << what << shown;
        EXPECT_TRUE(shown.ends_with(", stored as " + stored + "\n")) << what << shown;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << what << shown;
        const std::string line = read(log);
        EXPECT_TRUE(line.ends_with(" 0 " + stored + " 0\n")) << what << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << what << line;
    }
}

SentFile sentFile(const char* name, std::uint64_t size, bool changed = false) {
    return SentFile{name, std::string("/here/") + name, size, changed};
}

// sz -v, as a ZMODEM send runs it: each file named as it begins, no figures.
const char* const ZmodemSendBatchPlain = "Sending: a.bin\r\nSending: b.txt\r\nTransfer complete\r\n";

TEST(JudgeLrzszSend, WholeOnlyWhenClosedFollowedUnchangedAndNotRefused) {
    struct {
        const char* what;
        const char* text;
        std::vector<SentFile> files;
        bool lineLost;
        const char* failure;
        std::vector<FileVerdict> endings;
        std::vector<std::uint64_t> bytes;
        bool figures = true;       // sz -vv
        PassedToLine passed = {};  // the driver's count of each file's bytes to the line
    } const cases[] = {
        {"a batch sent whole", ZmodemSendBatch, {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, false, "",
            {FileVerdict::Whole, FileVerdict::Whole}, {300000, 2}},
        {"YMODEM counts whole blocks: the size is the file's", YmodemSend, {sentFile("a.bin", 300000)}, false, "",
            {FileVerdict::Whole}, {300000}},
        {"the last file's figures came but the batch never ended",
            "Sending: a.bin\r\nBytes Sent: 300000   BPS:1\r\nSending: b.txt\r\nBytes Sent:      2   BPS:1\r\n",
            {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, false, "", {FileVerdict::Whole, FileVerdict::Failed},
            {300000, 2}},
        {"cut off mid-file, the line lost", "Sending: a.bin\r\nBytes Sent:   1024/ 300000   BPS:1 ETA 00:01\r",
            {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, true, "lost the line",
            {FileVerdict::LineLost, FileVerdict::LineLost}, {1024, 0}},
        {"skipped by the receiver", ZmodemSkipped, {sentFile("a.bin", 300000)}, false, "", {FileVerdict::Failed}, {0}},
        {"changed while it was sent", ZmodemSendBatch, {sentFile("a.bin", 300000, true), sentFile("b.txt", 2)}, false,
            "", {FileVerdict::Failed, FileVerdict::Whole}, {300000, 2}},
        // A file whose figures never closed and the next began: a mid-file skip at -vv.
        {"-vv: the next file began without the figures closing",
            "Sending: a.bin\r\nSending: b.txt\r\n"
            "Bytes Sent:      2   BPS:1\r\nTransfer complete\r\n",
            {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, false, "", {FileVerdict::Failed, FileVerdict::Whole},
            {0, 2}},
        {"-v: a batch sent whole, followed is enough", ZmodemSendBatchPlain,
            {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, false, "", {FileVerdict::Whole, FileVerdict::Whole},
            {300000, 2}, false, {300100, 40}},
        {"-v: skipped mid-file, counted by what left for it",
            "Sending: a.bin\r\nsz: skipped: a.bin\r\nSending: b.txt\r\nTransfer complete\r\n",
            {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, false, "", {FileVerdict::Failed, FileVerdict::Whole},
            {120000, 2}, false, {120000, 40}},
        {"-v: cut off mid-file, more passed than the file holds (escapes)", "Sending: a.bin\r\n",
            {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, true, "lost the line",
            {FileVerdict::LineLost, FileVerdict::LineLost}, {300000, 0}, false, {300500}},
        {"-v: the last file began but the batch never ended", "Sending: a.bin\r\nSending: b.txt\r\n",
            {sentFile("a.bin", 300000), sentFile("b.txt", 2)}, false, "", {FileVerdict::Whole, FileVerdict::Failed},
            {300000, 1}, false, {300100, 1}},
        {"-v: changed while it was sent", ZmodemSendBatchPlain, {sentFile("a.bin", 300000, true), sentFile("b.txt", 2)},
            false, "", {FileVerdict::Failed, FileVerdict::Whole}, {300000, 2}, false, {300100, 40}},
    };
    for (const auto& c : cases) {
        const std::vector<FileOutcome> outcomes =
            judgeLrzszSend(c.files, reportOf(c.text), {c.lineLost, c.failure}, c.figures, c.passed);
        ASSERT_EQ(outcomes.size(), c.files.size()) << c.what;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].verdict, c.endings[i]) << c.what << ", file " << i;
            EXPECT_EQ(outcomes[i].bytes, c.bytes[i]) << c.what << ", file " << i;
            EXPECT_EQ(outcomes[i].name, c.files[i].name) << c.what;
            if (outcomes[i].verdict != FileVerdict::Whole) {
                EXPECT_NE(outcomes[i].reason, "") << c.what;
            }
        }
    }
    const std::vector<FileOutcome> changed =
        judgeLrzszSend({sentFile("a.bin", 300000, true)}, reportOf(ZmodemSendBatch), {}, true, {});
    EXPECT_EQ(changed[0].reason, "changed while it was sent");
}

TEST(JudgeLrzszReceive, WholeOnlyWithEveryByteAnnouncedAndOnDisk) {
    const auto disk = [](std::map<std::string, std::uint64_t> sizes) {
        return [sizes](const std::string& name) -> std::optional<std::uint64_t> {
            if (const auto found = sizes.find(name); found != sizes.end()) return found->second;
            return std::nullopt;
        };
    };
    std::vector<FileOutcome> got =
        judgeLrzszReceive(reportOf(ZmodemReceiveBatch), "", {}, disk({{"a.bin", 300000}, {"b.txt", 2}}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].verdict, FileVerdict::Whole);
    EXPECT_EQ(got[1].verdict, FileVerdict::Whole);

    got = judgeLrzszReceive(reportOf(ZmodemReceiveBatch), "", {}, disk({{"a.bin", 299999}, {"b.txt", 2}}));
    EXPECT_EQ(got[0].verdict, FileVerdict::Failed) << "the disk holds less than came";
    EXPECT_EQ(got[0].bytes, 299999u);

    got = judgeLrzszReceive(reportOf(ZmodemReceiveCutOff), "", {true, "lost the line"}, disk({{"big.bin", 19796992}}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].verdict, FileVerdict::LineLost);
    EXPECT_EQ(got[0].bytes, 19796992u);
    EXPECT_EQ(got[0].reason, "lost the line");

    got = judgeLrzszReceive(reportOf(XmodemReceive), "out.bin", {}, disk({{"out.bin", 300032}}));
    EXPECT_EQ(got[0].verdict, FileVerdict::Whole);
    got = judgeLrzszReceive(reportOf(""), "out.bin", {false, "rz ended with status 1"}, disk({}));
    ASSERT_EQ(got.size(), 1u) << "XMODEM's one file is reported even when it never began";
    EXPECT_EQ(got[0].name, "out.bin");
    EXPECT_EQ(got[0].verdict, FileVerdict::Failed);
}

TEST(JudgeLrzszReceive, WithoutASizeWholeOnlyWhenTheSenderWentOnOrTheBatchEndedWell) {
    const auto disk = [](std::map<std::string, std::uint64_t> sizes) {
        return [sizes](const std::string& name) -> std::optional<std::uint64_t> {
            if (const auto found = sizes.find(name); found != sizes.end()) return found->second;
            return std::nullopt;
        };
    };
    // The batch's two files, the first closed and followed by the second.
    const std::string firstClosed =
        "Receiving: a.bin\r\n"
        "Bytes received:  300000/2000000000   BPS:8980417                \r\n"
        "Receiving: empty.bin\r\n";
    struct {
        const char* what;
        std::string text;
        bool lineLost;
        const char* failure;
        std::map<std::string, std::uint64_t> onDisk;
        std::vector<FileVerdict> endings;
        std::vector<std::uint64_t> bytes;
    } const cases[] = {
        {"whole: closed, the batch complete and rz ended with 0", ZmodemReceiveSizeless, false, "",
            {{"a.bin", 300000}, {"empty.bin", 0}}, {FileVerdict::Whole, FileVerdict::Whole}, {300000, 0}},
        {"cut off: the line lost mid-file", ZmodemReceiveSizelessCutOff, true, "lost the line", {},
            {FileVerdict::LineLost}, {99328}},
        {"cut off: rz killed mid-file, what it wrote counted", ZmodemReceiveSizelessCutOff, false, "stopped by SIGTERM",
            {{"a.bin", 100352}}, {FileVerdict::Failed}, {100352}},
        {"closed, the sender went on, the next one cut off", firstClosed, true, "lost the line", {{"a.bin", 300000}},
            {FileVerdict::Whole, FileVerdict::LineLost}, {300000, 0}},
        {"closed last, but the batch never ended",
            firstClosed + "Bytes received:       0/2000000000   BPS:0                     \r\n", false, "",
            {{"a.bin", 300000}, {"empty.bin", 0}}, {FileVerdict::Whole, FileVerdict::Failed}, {300000, 0}},
        {"closed last, the batch complete, but rz failed after", ZmodemReceiveSizeless, false,
            "the transfer failed: rz ended with status 1", {{"a.bin", 300000}, {"empty.bin", 0}},
            {FileVerdict::Whole, FileVerdict::Failed}, {300000, 0}},
        {"closed last, the batch complete, but the line lost after", ZmodemReceiveSizeless, true, "lost the line",
            {{"a.bin", 300000}, {"empty.bin", 0}}, {FileVerdict::Whole, FileVerdict::LineLost}, {300000, 0}},
        {"the disk holds less than came", ZmodemReceiveSizeless, false, "", {{"a.bin", 299999}, {"empty.bin", 0}},
            {FileVerdict::Failed, FileVerdict::Whole}, {299999, 0}},
    };
    for (const auto& c : cases) {
        const std::vector<FileOutcome> got =
            judgeLrzszReceive(reportOf(c.text), "", {c.lineLost, c.failure}, disk(c.onDisk));
        ASSERT_EQ(got.size(), c.endings.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].verdict, c.endings[i]) << c.what << ", file " << i;
            EXPECT_EQ(got[i].bytes, c.bytes[i]) << c.what << ", file " << i;
            if (got[i].verdict != FileVerdict::Whole) {
                EXPECT_NE(got[i].reason, "") << c.what << ", file " << i;
            }
        }
    }
}

TEST(TooBigToSend, ZmodemAndYmodemStopShortOf4GiB) {
    constexpr std::uint64_t limit = 4294967295;  // 4 GiB less one byte
    struct {
        LoggedProtocol protocol;
        std::vector<SentFile> files;
        const char* refusal;
    } const cases[] = {
        {LoggedProtocol::Zmodem, {sentFile("a.bin", limit)}, ""},
        {LoggedProtocol::Zmodem, {sentFile("big.img", limit + 1)},
            "big.img is 4294967296 bytes; ZMODEM carries at most 4294967295"},
        {LoggedProtocol::Ymodem, {sentFile("a.bin", 2), sentFile("b.img", 10ULL << 30), sentFile("c.img", limit + 1)},
            "b.img is 10737418240 bytes; YMODEM carries at most 4294967295"},
        {LoggedProtocol::Ymodem, {sentFile("a.bin", limit), sentFile("empty", 0)}, ""},
        {LoggedProtocol::Xmodem, {sentFile("big.img", 10ULL << 30)}, ""},
        {LoggedProtocol::Kermit, {sentFile("big.img", 10ULL << 30), sentFile("b.img", limit + 1)}, ""},
        {LoggedProtocol::Zmodem, {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tooBigToSend(c.files, c.protocol), c.refusal);
}

TEST(JudgeKermit, ByTheTransactionLogAndTheDisk) {
    const std::vector<KermitTransaction> log = readKermitTransactions(
        "20261222,18:24:32,SEND,/here/a.bin,300000,binary,OK,\"0.100sec 3000000cps\"\n"
        "20261222,18:24:32,RECV,/srv/inbox/a.bin,300000,binary,OK,\"0.100sec 3000000cps\"\n"
        "20261222,18:24:33,RECV,/srv/inbox/b.txt,2,binary,FAILED,\"0.100sec 20cps\"\n");
    const std::vector<FileOutcome> sent =
        judgeKermitSend({sentFile("a.bin", 300000), sentFile("b.txt", 2), sentFile("c.txt", 9, true)}, log, {});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].verdict, FileVerdict::Whole);
    EXPECT_EQ(sent[1].verdict, FileVerdict::Failed) << "never logged as sent";
    EXPECT_EQ(sent[2].reason, "changed while it was sent");

    const auto disk = [](const std::string& name) -> std::optional<std::uint64_t> {
        if (name == "a.bin") return 300000;
        if (name == "b.txt") return 1;
        if (name == "stray.bin") return 77;
        return std::nullopt;
    };
    const std::vector<FileOutcome> received = judgeKermitReceive(log, {"stray.bin", "a.bin", "b.txt"}, {}, disk);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].name, "a.bin");
    EXPECT_EQ(received[0].verdict, FileVerdict::Whole);
    EXPECT_EQ(received[1].verdict, FileVerdict::Failed);
    EXPECT_EQ(received[2].name, "stray.bin");
    EXPECT_EQ(received[2].verdict, FileVerdict::Failed) << "on disk but never logged";
    EXPECT_EQ(received[2].bytes, 77u);
}

TEST(JudgeEngine, WholeOnlyWhenTheEngineSaidSoTheFileStayedAndTheDiskAgrees) {
    const auto report = [](std::string name, std::uint64_t bytes, bool whole, std::string reason = {}) {
        return EngineFileReport{PrintableName(name), bytes, bytes, true, whole, std::move(reason), 0.5};
    };
    // Sending: the n-th report is the n-th file; a changed file, a file the engine never
    // reached, one it called cut off; a lost line marks every failed file as lost.
    const std::vector<SentFile> files{
        sentFile("a.bin", 100), sentFile("b.bin", 200, true), sentFile("c.bin", 300), sentFile("d.bin", 400)};
    const std::vector<EngineFileReport> sentReports{
        report("a.bin", 100, true), report("b.bin", 200, true), report("c.bin", 120, false, "the receiver cancelled")};
    const struct {
        TransferVerdict transfer;
        FileVerdict verdicts[4];
        const char* reasons[4];
    } sendRows[] = {
        {{false, "the transfer failed: x", false},
            {FileVerdict::Whole, FileVerdict::Failed, FileVerdict::Failed, FileVerdict::Failed},
            {"", "changed while it was sent", "the receiver cancelled", "the transfer failed: x"}},
        {{true, "no progress for 60 seconds", false},
            {FileVerdict::Whole, FileVerdict::LineLost, FileVerdict::LineLost, FileVerdict::LineLost},
            {"", "changed while it was sent", "the receiver cancelled", "no progress for 60 seconds"}},
    };
    for (const auto& row : sendRows) {
        const std::vector<FileOutcome> sent = judgeEngineSend(files, sentReports, row.transfer);
        ASSERT_EQ(sent.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(sent[i].verdict, row.verdicts[i]) << files[i].name << " " << row.transfer.failure;
            EXPECT_EQ(sent[i].reason, row.reasons[i]) << files[i].name;
        }
        EXPECT_EQ(sent[2].bytes, 120u) << "what passed of a file cut off";
    }

    // Receiving: whole only with as many bytes on disk as the engine wrote; with nothing begun,
    // the file the command line named fails.
    const auto disk = [](const std::string& name) -> std::optional<std::uint64_t> {
        if (name == "x.bin") return 50;
        if (name == "y.bin") return 10;
        return std::nullopt;
    };
    const std::vector<FileOutcome> received = judgeEngineReceive(
        {report("x.bin", 50, true), report("y.bin", 20, true), report("z.bin", 5, false, "a block failed its check")},
        "", {}, disk);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].verdict, FileVerdict::Whole);
    EXPECT_EQ(received[1].verdict, FileVerdict::Failed);
    EXPECT_EQ(received[1].reason, "not all of it reached the disk");
    EXPECT_EQ(received[2].reason, "a block failed its check");
    const std::vector<FileOutcome> none = judgeEngineReceive({}, "NAMED.TXT", {true, "lost the line x", false}, disk);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].name, "NAMED.TXT");
    EXPECT_EQ(none[0].verdict, FileVerdict::LineLost);
    EXPECT_EQ(none[0].reason, "lost the line x");
    EXPECT_TRUE(judgeEngineReceive({}, "", {}, disk).empty()) << "a batch that began no file names none";
}

TEST(ProgressLines, SayNameBytesRateAndWhatBecameOfTheFile) {
    EXPECT_EQ(progressText({PrintableName("a.bin"), 20000, 100000, 1.0}),
        "a.bin  20000/100000 bytes  20000 bytes/s  0:04 left");
    EXPECT_EQ(progressText({PrintableName("a.bin"), 20000, std::nullopt, 2.0}), "a.bin  20000 bytes  10000 bytes/s");
    EXPECT_EQ(progressText({PrintableName("big"), 0, 1000, 0.5}), "big  0/1000 bytes  0 bytes/s");
    EXPECT_EQ(summaryText("DSZ", PrintableName("a.bin"), 300000, 1.25, "sent"),
        "DSZ: a.bin: 300000 bytes in 1.2 s, 240000 bytes/s, sent");
    EXPECT_EQ(summaryText("PCKERMIT", PrintableName("b"), 2, 0, "stored as b.1"),
        "PCKERMIT: b: 2 bytes in 0.0 s, 2000 bytes/s, stored as b.1");
}

}  // namespace
}  // namespace drivers
