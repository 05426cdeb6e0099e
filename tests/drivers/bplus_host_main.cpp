// The tests' own CompuServe host, a far end written apart from the drivers' relay: it runs the
// host engine of protocols/bplus_host.h on its standard input and output (a raw line: a pty
// set raw, a socket) and downloads one file to the terminal at the other end.
//   bplus_host [--plain] [--speed B] FILE
// --plain: a B host without B Plus, which sends no '+' packet. --speed: the line's speed in bits
// a second, as a host knows its port's: the wait for an ACK counts from when what was sent has
// had the time to leave (without it, from when it was written). Ends with 0 once the terminal
// has acknowledged the file's end, else with 1 and the host's reason on standard error.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocols/bplus_host.h"

namespace {

using namespace drivers::protocols;

// The one file of the download, read from the disk.
class DiskSource : public FileSource {
public:
    explicit DiskSource(std::string path) : path_(std::move(path)) {}
    ~DiskSource() override {
        if (descriptor_ >= 0) close(descriptor_);
    }
    std::optional<OutgoingFile> next() override {
        if (opened_) return std::nullopt;
        opened_ = true;
        descriptor_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) {
            failed_ = true;
            return std::nullopt;
        }
        const std::size_t slash = path_.rfind('/');
        const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        return OutgoingFile{name, static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec};
    }
    std::size_t read(std::uint64_t offset, char* into, std::size_t count) override {
        const ssize_t got = pread(descriptor_, into, count, static_cast<off_t>(offset));
        if (got < 0) failed_ = true;
        return got < 0 ? 0 : static_cast<std::size_t>(got);
    }
    bool failed() const override { return failed_; }
    void end(bool, const std::string&) override {}

private:
    std::string path_;
    int descriptor_ = -1;
    bool opened_ = false;
    bool failed_ = false;
};

int milliseconds(std::optional<TimePoint> until) {
    if (!until) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000)) + 1;
}

// Runs the host until it finishes; what it still has to send goes out before it ends.
int serve(Engine& host) {
    std::string outgoing;
    Step last;
    const auto take = [&](Step step) {
        outgoing += step.toLine;
        last = std::move(step);
    };
    take(host.start(Clock::now()));
    while (!last.finished || !outgoing.empty()) {
        pollfd watched[2] = {{0, last.finished ? short(0) : short(POLLIN), 0}, {1, 0, 0}};
        if (!outgoing.empty()) watched[1].events = POLLOUT;
        if (poll(watched, 2, last.finished ? -1 : milliseconds(last.wakeAt)) < 0 && errno != EINTR) break;
        if (watched[0].revents != 0) {
            char raw[4096];
            const ssize_t got = ::read(0, raw, sizeof raw);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                take(host.abort(Clock::now(), "the line ended"));
                break;
            }
            if (got > 0) take(host.received({raw, static_cast<std::size_t>(got)}, Clock::now()));
        }
        if (watched[1].revents & (POLLERR | POLLHUP)) break;
        if (watched[1].revents & POLLOUT) {
            const ssize_t put = write(1, outgoing.data(), outgoing.size());
            if (put < 0 && errno != EAGAIN && errno != EINTR) break;
            if (put > 0) outgoing.erase(0, static_cast<std::size_t>(put));
        }
        if (!last.finished && last.wakeAt && Clock::now() >= *last.wakeAt) take(host.tick(Clock::now()));
    }
    if (isatty(1)) tcdrain(1);
    if (!last.finished || !last.succeeded) {
        std::fprintf(stderr, "bplus_host: %s\n", last.finished ? last.failure.c_str() : "the line failed");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    testing::HostSettings settings;
    int first = 1;
    for (; first + 1 < argc; ++first) {
        if (std::strcmp(argv[first], "--plain") == 0) {
            settings.plus = false;
        } else if (std::strcmp(argv[first], "--speed") == 0 && first + 2 < argc) {
            settings.bitsPerSecond = static_cast<unsigned>(std::strtoul(argv[++first], nullptr, 10));
        } else {
            break;
        }
    }
    if (argc != first + 1) {
        std::fputs("usage: bplus_host [--plain] [--speed B] FILE\n", stderr);
        return 2;
    }
    // The terminal may open its line after the first ENQ has gone: the host asks again soon.
    settings.ackTimeout = std::chrono::seconds(2);
    DiskSource source(argv[first]);
    testing::BplusHost host(source, settings);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    const int status = serve(host);
    if (source.failed()) std::fprintf(stderr, "bplus_host: cannot read %s\n", argv[first]);
    return source.failed() ? 1 : status;
}
