// Reading lrzsz's verbose lines and C-Kermit's brief transaction log into per-file records.
#include "results/program_report.h"

#include <algorithm>
#include <charconv>

#include "base/io.h"

namespace drivers {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Reads the decimal number at the start of `text` (blanks before it skipped) and moves past it.
std::optional<std::uint64_t> takeNumber(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// rz's size for a file whose header carries none; it prints it as if announced.
constexpr std::uint64_t RzSizeNotAnnounced = 2000000000;

// "N/ M   BPS:... [ETA ...]" or "N   BPS:...": the figures of a "Bytes ..." line.
struct ByteFigures {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> size;
    bool closing = false;  // no ETA: the file's last figures
};

std::optional<ByteFigures> readByteFigures(std::string_view text) {
    ByteFigures figures;
    const std::optional<std::uint64_t> bytes = takeNumber(text);
    if (!bytes) return std::nullopt;
    figures.bytes = *bytes;
    if (!text.empty() && text.front() == '/') {
        text.remove_prefix(1);
        figures.size = takeNumber(text);
    }
    if (trimmed(text).substr(0, 4) != "BPS:") return std::nullopt;
    figures.closing = text.find("ETA") == std::string_view::npos;
    return figures;
}

// Whether `text` begins as a transaction log entry does: "YYYYMMDD,HH:MM:SS,".
bool beginsEntry(std::string_view text) {
    constexpr std::string_view shape = "dddddddd,dd:dd:dd,";
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// Where the entry at the start of `log` ends: at the first line end that closes its timing
// field ("), or after which the next entry begins or the log ends. A received name may hold
// line ends of its own.
std::size_t entryEnd(std::string_view log) {
    for (std::size_t end = log.find('\n'); end != std::string_view::npos; end = log.find('\n', end + 1)) {
        std::string_view entry = log.substr(0, end);
        if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if ((!entry.empty() && entry.back() == '"') || end + 1 == log.size() || beginsEntry(log.substr(end + 1)))
            return end;
    }
    return std::string_view::npos;
}

}  // namespace

FileReport* LrzszReport::current() { return files_.empty() ? nullptr : &files_.back(); }

// Without closing figures (skipped, cut, or sz giving none), a file took until the next line
// that says the program went on.
void LrzszReport::closeOpenFile(double now) {
    if (FileReport* file = current(); file != nullptr && !file->finished) file->finishedAt = now;
}

void LrzszReport::take(std::string_view text, double now) {
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            takeLine(pending_, now);
            pending_.clear();
        } else if (pending_.size() < 4096) {
            pending_ += c;
        }
    }
}

void LrzszReport::finish(double now) {
    takeLine(pending_, now);
    pending_.clear();
    // A file cut off took until the end.
    if (FileReport* file = current(); file != nullptr && !file->finished && !complete_) file->finishedAt = now;
}

void LrzszReport::matchNamesOnDisk(const std::vector<std::string>& namesOnDisk) {
    const auto onDisk = [&](const std::string& name) {
        return std::find(namesOnDisk.begin(), namesOnDisk.end(), name) != namesOnDisk.end();
    };
    for (FileReport& file : files_) {
        if (onDisk(file.name)) continue;
        const std::string* match = nullptr;
        std::size_t matches = 0;
        for (const std::string& name : namesOnDisk) {
            const bool begun = name.size() > file.name.size() && name.compare(0, file.name.size(), file.name) == 0 &&
                               (name[file.name.size()] == '\n' || name[file.name.size()] == '\r');
            if (begun && ++matches == 1) match = &name;
        }
        if (matches != 1) continue;
        file.name = *match;
        file.shown = PrintableName(*match);
    }
}

void LrzszReport::takeLine(std::string_view line, double now) {
    line = trimmed(line);
    if (line.empty()) return;
    const auto begin = [&](std::string_view name) {
        closeOpenFile(now);
        files_.push_back(
            FileReport{std::string(name), PrintableName(name), 0, std::nullopt, false, false, 0, now, now});
    };
    if (startsWith(line, "Sending: ")) {
        // YMODEM ends its batch with an empty name: no file.
        if (const std::string_view name = line.substr(9); !name.empty()) begin(name);
        return;
    }
    if (startsWith(line, "Sending ")) {
        // XMODEM: "Sending PATH, N blocks: Give your local XMODEM receive command now."
        const std::size_t end = line.rfind(" blocks: ");
        const std::size_t comma = end == std::string_view::npos ? end : line.rfind(", ", end);
        if (comma != std::string_view::npos) {
            begin(line.substr(8, comma - 8));
            return;
        }
    }
    if (startsWith(line, "Receiving: ")) return begin(line.substr(11));
    if (startsWith(line, "rz: ready to receive ")) return begin(line.substr(21));

    for (const std::string_view prefix : {std::string_view("Bytes Sent:"), std::string_view("Bytes received:")}) {
        if (!startsWith(line, prefix)) continue;
        const std::optional<ByteFigures> figures = readByteFigures(line.substr(prefix.size()));
        FileReport* file = current();
        if (!figures || file == nullptr || file->finished) return;
        file->bytes = figures->bytes;
        const bool announced = figures->size && !(prefix == "Bytes received:" && *figures->size == RzSizeNotAnnounced);
        if (announced) file->size = figures->size;
        if (figures->closing) {
            file->finished = true;
            file->finishedAt = now;
        }
        return;
    }
    if (startsWith(line, "Retry ")) {
        if (FileReport* file = current(); file != nullptr && !file->finished) ++file->retries;
    } else if (line.find("skipped: ") != std::string_view::npos) {  // "sz: skipped: ...", "file exists, skipped: ..."
        if (FileReport* file = current()) file->refused = true;
    } else if (line == "Transfer complete") {
        closeOpenFile(now);
        complete_ = true;
        return;
    } else if (line.find("No space left on device") != std::string_view::npos) {  // "rz: file close error: ..."
        diskFull_ = true;
    }
    lastMessage_ = std::string(line);
}

namespace {

// "0.005sec 800cps": whole seconds and thousandths.
double secondsOf(std::string_view timing) {
    const std::optional<std::uint64_t> whole = takeNumber(timing);
    if (!whole) return 0;
    double seconds = static_cast<double>(*whole);
    if (timing.empty() || timing.front() != '.') return seconds;
    timing.remove_prefix(1);
    double scale = 0.1;
    for (const char digit : timing.substr(0, timing.find_first_not_of("0123456789"))) {
        seconds += scale * (digit - '0');
        scale /= 10;
    }
    return seconds;
}

// Takes `count` comma-separated fields off the left (or the right) of `line` into `fields`.
bool takeFields(std::string_view& line, std::string_view* fields, std::size_t count, bool fromTheRight) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t comma = fromTheRight ? line.rfind(',') : line.find(',');
        if (comma == std::string_view::npos) return false;
        fields[i] = fromTheRight ? line.substr(comma + 1) : line.substr(0, comma);
        line = fromTheRight ? line.substr(0, comma) : line.substr(comma + 1);
    }
    return true;
}

// One entry: three fields from the left (date, time, direction), four from the right (size,
// mode, status, "TIME CPS"); the path is what is left between them.
std::optional<KermitTransaction> readEntry(std::string_view line) {
    std::string_view left[3];
    if (!takeFields(line, left, 3, false) || (left[2] != "SEND" && left[2] != "RECV")) return std::nullopt;
    if (line.empty() || line.back() != '"') return std::nullopt;
    const std::size_t quote = line.rfind('"', line.size() - 2);
    if (quote == std::string_view::npos || quote == 0 || line[quote - 1] != ',') return std::nullopt;
    const std::string_view timing = line.substr(quote + 1, line.size() - quote - 2);
    line = line.substr(0, quote - 1);
    std::string_view right[3];  // status, mode, size
    if (!takeFields(line, right, 3, true)) return std::nullopt;
    std::string_view sizeText = right[2];
    const std::optional<std::uint64_t> bytes = takeNumber(sizeText);
    if (!bytes || !sizeText.empty()) return std::nullopt;
    return KermitTransaction{left[2] == "SEND", std::string(line), PrintableName(lastPathPart(std::string(line))),
        *bytes, right[0] == "OK", std::string(right[0]), secondsOf(timing)};
}

}  // namespace

std::vector<KermitTransaction> readKermitTransactions(std::string_view log) {
    std::vector<KermitTransaction> transactions;
    while (!log.empty()) {
        const std::size_t lineEnd = entryEnd(log);
        std::string_view line = log.substr(0, lineEnd);
        log.remove_prefix(lineEnd == std::string_view::npos ? log.size() : lineEnd + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (std::optional<KermitTransaction> transaction = readEntry(line))
            transactions.push_back(std::move(*transaction));
    }
    return transactions;
}

}  // namespace drivers
