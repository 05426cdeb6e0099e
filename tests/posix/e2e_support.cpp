#include "e2e_support.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

const std::vector<std::string> StandInNames = {"CLINK", "PUNTER", "JMODEM", "PCKERMIT", "LYNX", "WXMODEM", "PUMA",
    "RCMODEM", "OZBEXT", "DSZ", "TRLINK", "MLINK", "TMODEM", "HYPERP", "SUPERK", "PWN"};

Ending exitedWith(int code) { return Ending{code, 0}; }
Ending killedBy(int signal) { return Ending{-1, signal}; }

std::string describe(const Ending& ending) {
    if (ending.signal != 0) return "killed by signal " + std::to_string(ending.signal);
    return "exit status " + std::to_string(ending.exitCode);
}

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + strerror(errno)); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

Record parseRecord(const std::string& bytes) {
    Record record;
    std::size_t at = 0;
    for (std::size_t nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1)
        record.argv.push_back(bytes.substr(at, nul - at));
    record.signals = bytes.substr(at);
    if (!record.signals.empty() && record.signals.back() == '\n') record.signals.pop_back();
    return record;
}

void redirect(int from, int to) {
    if (from != to) dup2(from, to);
}

// Moves a descriptor above the standard ones, so that the child's dup2 calls cannot overwrite
// one another when the test itself was started with 0, 1 or 2 closed.
int aboveStandardHandles(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

int openFile(const std::filesystem::path& path, int flags) {
    return aboveStandardHandles(open(path.c_str(), flags | O_CLOEXEC, 0644));
}

}  // namespace

Sandbox::Sandbox() {
    const char* temporary = getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr ? temporary : "/tmp") + "/xferhub-e2e.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    root_ = pattern;
    for (const char* sub : {"bin", "records", "work"}) fs::create_directory(root_ / sub);
    for (const std::string& name : StandInNames) fs::create_symlink(STAND_IN_PATH, bin() / name);
    for (const char* name : {"A.ZIP", "B.ZIP"}) std::ofstream(work() / name) << "data\n";
}

Sandbox::~Sandbox() {
    for (const Started& started : running_) {
        kill(started.pid, SIGKILL);
        waitpid(started.pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string Sandbox::standIn() const { return STAND_IN_PATH; }

std::vector<std::string> Sandbox::environment(const RunOptions& options) const {
    std::vector<std::string> entries;
    if (!options.noPath) entries.push_back("PATH=" + bin().string() + ":/usr/bin:/bin");
    entries.push_back("HOME=" + root_.string());
    entries.push_back("LC_ALL=C");
    entries.push_back("XH_RECORD_DIR=" + (root_ / "records").string());
    entries.insert(entries.end(), options.extraEnvironment.begin(), options.extraEnvironment.end());
    return entries;
}

Sandbox::Started Sandbox::spawn(const RunOptions& options) const {
    // Everything the child needs is made before the fork: it only redirects and executes.
    std::vector<std::string> argumentText = {XFERHUB_PATH};
    argumentText.insert(argumentText.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentText) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentText = environment(options);
    std::vector<char*> envp;
    for (std::string& text : environmentText) envp.push_back(text.data());
    envp.push_back(nullptr);

    const int output = openFile(root_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
    const int errors = openFile(root_ / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
    const int nothing = openFile("/dev/null", O_RDONLY);
    if (output < 0 || errors < 0 || nothing < 0) fail("open");
    int master = -1, slave = -1;
    if (options.terminal != Terminal::None) {
        // Raw, so that the bytes read from the master are the bytes the program wrote.
        struct termios raw {};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) fail("openpty");
        master = aboveStandardHandles(master);
        slave = aboveStandardHandles(slave);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    const bool inputOnTerminal =
        options.terminal == Terminal::InputOnly || options.terminal == Terminal::InputAndOutput;
    const bool outputOnTerminal =
        options.terminal == Terminal::OutputOnly || options.terminal == Terminal::InputAndOutput;
    const int input = inputOnTerminal ? slave : nothing;
    const int standardOutput = outputOnTerminal ? slave : output;
    const std::string workDirectory = work().string();

    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        if (options.ownProcessGroup) setpgid(0, 0);
        if (options.fixedLoadAddress && personality(ADDR_NO_RANDOMIZE) < 0) _exit(NoFixedLoadAddress);
        signal(SIGINT, options.interruptIgnored ? SIG_IGN : SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGCHLD, options.childSignalIgnored ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        redirect(input, STDIN_FILENO);
        redirect(standardOutput, STDOUT_FILENO);
        redirect(errors, STDERR_FILENO);
        if (chdir(workDirectory.c_str()) != 0) _exit(125);
        execve(argv[0], argv.data(), envp.data());
        _exit(125);
    }
    // The parent keeps only the master: the terminal reads end when the last user of the
    // slave is gone.
    close(output);
    close(errors);
    close(nothing);
    if (slave >= 0) close(slave);
    return Started{pid, master, outputOnTerminal};
}

Outcome Sandbox::collect(const Started& started) const {
    Outcome outcome;
    if (started.terminalMaster >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(started.terminalMaster, buffer, sizeof buffer);
            if (got > 0) {
                outcome.output.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            break;  // EIO: no process holds the terminal any longer
        }
        close(started.terminalMaster);
    }
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0)
        if (errno != EINTR) fail("waitpid");
    outcome.ending = WIFSIGNALED(status) ? killedBy(WTERMSIG(status)) : exitedWith(WEXITSTATUS(status));
    if (!started.outputOnTerminal) outcome.output = readFile(root_ / "stdout");
    outcome.errors = readFile(root_ / "stderr");
    return outcome;
}

Outcome Sandbox::run(const RunOptions& options) const { return collect(spawn(options)); }

pid_t Sandbox::start(const RunOptions& options) {
    running_.push_back(spawn(options));
    return running_.back().pid;
}

Outcome Sandbox::finish(pid_t pid) {
    const auto found = std::find_if(running_.begin(), running_.end(), [pid](const Started& s) { return s.pid == pid; });
    if (found == running_.end()) throw std::logic_error("finish: not started here");
    const Started started = *found;
    running_.erase(found);
    return collect(started);
}

std::vector<Record> Sandbox::records() const {
    std::vector<std::pair<long, fs::path>> files;
    for (const auto& entry : fs::directory_iterator(root_ / "records")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.ends_with(".run")) files.emplace_back(std::stol(name), entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<Record> result;
    for (const auto& file : files) {
        result.push_back(parseRecord(readFile(file.second)));
        result.back().pid = static_cast<pid_t>(file.first);
    }
    return result;
}

std::vector<Record> Sandbox::waitForRecords(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<Record> found = records();
        if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> Sandbox::strayFiles() const {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(work())) {
        const std::string name = entry.path().filename().string();
        if (name != "A.ZIP" && name != "B.ZIP") stray.push_back(name);
    }
    std::sort(stray.begin(), stray.end());
    return stray;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string printable(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        if (c == '\r') text += "\\r";
        else if (c == '\n') text += "\\n";
        else if (c == '\t') text += "\\t";
        else if (c == '\\') text += "\\\\";
        else if (c < 0x20 || c >= 0x7f) text += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else text += static_cast<char>(c);
    }
    return text;
}

std::string testName(const std::string& description) {
    std::string name;
    bool wordStart = true;
    for (const char c : description) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) {
            wordStart = true;
            continue;
        }
        name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return name;
}

}  // namespace e2e
