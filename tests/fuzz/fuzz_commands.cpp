// libFuzzer target: one input is a command tail, and everything that turns it into what the
// interpreter and the outside program see is run on it: the tail parser, the command building,
// the POSIX quoting, the cmd.exe escaping and the Linux drivers' argument parsing. Under
// AddressSanitizer and UndefinedBehaviorSanitizer nothing may read or write out of bounds, and
// each stage is checked against what the next one reads back:
//   - sh splits the quoted command into the command's own words, each field value literal;
//   - cmd.exe reads the escaped line back as the plain command, and only refused bytes stop it;
//   - DSZ and PCKERMIT, given the words of a command built for them, take back the request's
//     file names, or fail only on what the request itself got wrong (its port, its speed, the
//     number of files).
//
// Input: the first byte chooses how the host hands over the tail (bit 0: words separated by
// NUL bytes, as the POSIX host does; bit 1: the whole tail upper-cased, as DOS and Windows do);
// the rest is the tail.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dsz_grammar.h"
#include "commands/pckermit_grammar.h"
#include "core/driver_command.h"
#include "dispatch/command_tables.h"
#include "intake/command_tail.h"
#include "platform/posix/shell_quoting.h"
#include "platform/windows/cmd_escaping.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_commands: %s: [%s]\n", what, detail.c_str());
    std::abort();
}

std::string text(TextView view) { return std::string(view.data, view.length); }

std::string plainText(const DriverCommand& command) {
    std::string plain;
    for (std::size_t p = 0; p < command.partCount; ++p) plain += text(command.parts[p].text);
    return plain;
}

// The words sh must make of the command: only the blanks of the tables' literals separate, every
// byte of a field value is literal, a file name beginning with '-' comes as ./NAME, and a word
// left empty (an empty value on its own) is no word at all.
std::vector<std::string> expectedWords(const DriverCommand& command) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t p = 0; p < command.partCount; ++p) {
        const CommandPart& part = command.parts[p];
        const std::string bytes = text(part.text);
        if (part.origin != PartOrigin::Literal) {
            if (part.origin == PartOrigin::FileName && !bytes.empty() && bytes[0] == '-') word += "./";
            word += bytes;
            continue;
        }
        for (const char c : bytes) {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool isShellPlain(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
}

// POSIX sh's word splitting for what the quoting may produce: blanks separate, '...' is
// literal, a backslash makes the next byte literal. Any other byte outside quotes would be
// syntax to sh (a pipe, an expansion, a redirection): that is a fault of the quoting.
std::vector<std::string> shellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) fail("sh: unterminated quote", line);
            word += line.substr(i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 == line.size()) fail("sh: backslash at the end", line);
            word += line[++i];
            inWord = true;
        } else if (isShellPlain(c)) {
            word += c;
            inWord = true;
        } else {
            fail("sh: unquoted syntax", line);
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

void checkShellQuoting(const DriverCommand& command) {
    const FixedText<platform::posix::ShellCommandCapacity> quoted = platform::posix::quoteForShell(command);
    // The host quotes only what the core lets through: at most 124 characters.
    if (command.length() > MaxDriverCommandLength) return;
    const std::string line(quoted.bytes, quoted.length);
    if (quoted.overflowed) fail("sh: the quoted command does not fit", plainText(command));
    if (shellWords(line) != expectedWords(command)) fail("sh: the words differ", line);
}

// cmd.exe's reading of the line after "PATH" /C: '^' makes the next byte literal; an unescaped
// & | < > ( ) would be an operator. The tables' literals hold none of them.
void checkCmdEscaping(const DriverCommand& command) {
    static FixedText<platform::windows::CommandLineCapacity> line;
    const TextView path = "C:\\WINDOWS\\system32\\cmd.exe";
    const bool built = platform::windows::buildInterpreterCommandLine(path, command, line);
    bool refusedByte = false;
    for (std::size_t p = 0; p < command.partCount; ++p) {
        const CommandPart& part = command.parts[p];
        if (part.origin == PartOrigin::Literal) continue;
        for (std::size_t i = 0; i < part.text.length; ++i)
            refusedByte |= platform::windows::classifyForCmd(part.text[i]) == platform::windows::CmdByte::Refused;
    }
    if (built == refusedByte)
        fail(built ? "cmd: a refused byte went through" : "cmd: refused for nothing", plainText(command));
    if (!built) return;
    const std::string prefix = "\"" + text(path) + "\" /C ";
    const std::string whole(line.bytes, line.length);
    if (whole.compare(0, prefix.size(), prefix) != 0) fail("cmd: the line does not begin with the interpreter", whole);
    std::string read;
    for (std::size_t i = prefix.size(); i < whole.size(); ++i) {
        const char c = whole[i];
        if (c == '^') {
            if (i + 1 == whole.size()) fail("cmd: caret at the end", whole);
            read += whole[++i];
        } else if (std::string_view("&|<>()").find(c) != std::string_view::npos) {
            fail("cmd: unescaped operator", whole);
        } else {
            read += c;
        }
    }
    if (read != plainText(command)) fail("cmd: the command reads back differently", whole);
}

// The same path with each run of slashes as one, as Linux reads it ("//A" is "/A").
std::string withSingleSlashes(const std::string& path) {
    std::string single;
    for (const char c : path)
        if (c != '/' || single.empty() || single.back() != '/') single += c;
    return single;
}

// A failure of the drivers' parse that the request itself explains; any other means the
// command lost its shape between the tables, the quoting and sh.
bool requestExplains(const std::string& error) {
    for (const char* reason : {"no port given", "port ", "speed ", "no file to send", "XMODEM "})
        if (error.rfind(reason, 0) == 0) return true;
    return false;
}

void checkDriverParse(const DriverCommand& command, bool dsz, bool sending) {
    if (command.length() > MaxDriverCommandLength) return;
    const FixedText<platform::posix::ShellCommandCapacity> quoted = platform::posix::quoteForShell(command);
    std::vector<std::string> words = shellWords(std::string(quoted.bytes, quoted.length));
    words.erase(words.begin());  // the program's name
    const drivers::ParseResult result = dsz ? drivers::parseDszArguments(words) : drivers::parseKermitArguments(words);
    if (!result.plan) {
        if (!requestExplains(result.error))
            fail("driver: refused the command", result.error + " in " + plainText(command));
        return;
    }
    std::vector<std::string> names;
    for (std::size_t p = 0; p < command.partCount; ++p) {
        const CommandPart& part = command.parts[p];
        if (part.origin != PartOrigin::FileName || part.text.length == 0) continue;
        names.push_back((part.text[0] == '-' ? "./" : "") + text(part.text));
    }
    const drivers::TransferPlan& plan = *result.plan;
    if (sending) {
        if (plan.filesToSend != names) fail("driver: the files to send differ", plainText(command));
        return;
    }
    // An XMODEM receive names its one file: its last part after "--", stored in the receive
    // folder. The batch receives take the sender's names.
    if (dsz && plan.arguments.size() >= 2 && plan.arguments[plan.arguments.size() - 2] == "--") {
        const std::string& folder = plan.receiveFolder;
        const std::string stored = (folder == "/" ? "" : folder) + "/" + plan.arguments.back();
        const std::string asked = names.size() == 1 && names[0].find('/') == std::string::npos ? "./" + names[0]
                                  : names.size() == 1                                          ? names[0]
                                                                                               : "";
        if (withSingleSlashes(stored) != withSingleSlashes(asked))
            fail("driver: the file to receive differs", stored + " for " + plainText(command));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char separator = (data[0] & 1) != 0 ? '\0' : ' ';
    const bool upperCaseWholeTail = (data[0] & 2) != 0;
    // The tail in a buffer of its exact size, so that any read past it is caught.
    std::vector<char> tail(data + 1, data + size);
    const MutableText trimmed = trimCommandTail(MutableText{tail.data(), tail.size()}, upperCaseWholeTail, separator);
    TransferRequest request = parseCommandTail(trimmed, separator);
    if (request.fileNames.count > MaxFileNames)
        fail("tail: too many names held", std::string(tail.begin(), tail.end()));

    // The request's own protocol in both directions, then every code that DSZ or PCKERMIT
    // serves with the request's fields.
    struct Target {
        const char* code;
        bool driverIsDsz;
    };
    static const Target driverCodes[] = {
        {"ZMO", true}, {"YMO", true}, {"YMG", true}, {"XMO", true}, {"XMC", true}, {"XM1", true}, {"KER", false}};
    for (const bool sending : {true, false}) {
        const DriverCommand own = sending ? buildSendCommand(request) : buildReceiveCommand(request);
        checkShellQuoting(own);
        checkCmdEscaping(own);
    }
    for (const Target& target : driverCodes) {
        request.protocol = TextView(target.code, 3);
        for (const bool sending : {true, false}) {
            const DriverCommand command = sending ? buildSendCommand(request) : buildReceiveCommand(request);
            if (command.empty()) fail("tables: no command for", target.code);
            checkShellQuoting(command);
            checkDriverParse(command, target.driverIsDsz, sending);
        }
    }
    return 0;
}
