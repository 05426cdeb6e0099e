// The relay: the bytes both ways between the line and the program's end, one wait at a time,
// on a telnet line coded on their way and with the codec's own answers to the far end in
// between; and the loop that runs it until the program ends, a stop signal comes, the far end
// stays silent for the line timeout or one side hangs up. What else is to be watched meanwhile
// (the program's messages, the progress line) comes through a small interface.
#pragma once

#include <poll.h>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "line/telnet.h"
#include "results/progress_line.h"
#include "run/program.h"
#include "run/signal_watch.h"

namespace drivers {

/// What the relay watches beside the line and the program's end.
class RelayWatcher {
public:
    virtual ~RelayWatcher();
    /// A descriptor to wait on as well (fd -1: none), with its events.
    virtual pollfd watched() const = 0;
    /// When the watcher next wants to be woken, if ever.
    virtual std::optional<std::chrono::steady_clock::time_point> deadline() const = 0;
    /// After every wait, with what happened on the watched descriptor.
    virtual void afterWait(short events) = 0;
    /// Bytes that moved: data to the line, data from it.
    virtual void moved(std::size_t toLine, std::size_t fromLine) = 0;
    /// How far the files have come (for the bound on progress).
    virtual ProgressMark progress() const = 0;
};

/// Bytes on their way from one descriptor to the other; on a telnet line, decoded on their way
/// from it or encoded on their way to it.
struct Passage {
    enum Coding { AsTheyAre, TelnetDecoded, TelnetEncoded };
    Passage(int source, int destination, TelnetCodec* telnetCodec, Coding passageCoding)
        : from(source), to(destination), telnet(telnetCodec), coding(telnetCodec ? passageCoding : AsTheyAre) {}

    int from;
    int to;
    TelnetCodec* telnet;
    Coding coding;
    char bytes[8192] = {};
    std::size_t length = 0;
    std::size_t written = 0;
    bool fromClosed = false;  // the source ended or hung up

    bool holdsBytes() const { return written < length; }
    bool canRead() const { return !fromClosed && !holdsBytes(); }

    /// Reads what the source has; returns the number of data bytes read, 0 when nothing came
    /// or the source ended (fromClosed): telnet's commands from the line are not data.
    std::size_t fill();
    /// Takes as much of `text` to be written as the buffer holds; call it when nothing is held.
    void load(std::string& text);
    /// Writes what it can of what it holds; a destination that is gone takes it all.
    void drain();
};

class Relay {
public:
    using Clock = std::chrono::steady_clock;
    Relay(int line, int programEnd, TelnetCodec* telnet, RelayWatcher& watcher)
        : fromLine_(line, programEnd, telnet, Passage::TelnetDecoded),
          toLine_(programEnd, line, telnet, Passage::TelnetEncoded),
          watcher_(watcher) {}

    struct Round {
        bool heardFromLine = false;  // data came from the far end
        bool lineHungUp = false;     // the line ended in this round
        bool programLetGo = false;   // the program's end ended in this round
        int waitError = 0;           // the wait failed (not by a signal)
    };

    /// Waits until bytes can move, a signal comes or `deadline` (or the watcher's) passes, and
    /// moves them.
    Round passOnce(const SignalWatch& signals, std::optional<Clock::time_point> deadline);

    /// After the program's end: whatever it wrote last still goes out, and the line is let go
    /// when it has taken every byte and the program's end has stayed quiet for a moment, or
    /// after a few seconds, or at once on a stop signal.
    void sendWhatIsLeft(const SignalWatch& signals);

    /// How far the files have come, as the watcher tells.
    ProgressMark progress() const { return watcher_.progress(); }

private:
    void passOnLineEnd();

    Passage fromLine_;
    Passage toLine_;
    RelayWatcher& watcher_;
    bool lineEndPassedOn_ = false;
};

/// How the relay ended.
struct RelayOutcome {
    enum Kind { ProgramEnded, Stopped, Failed } kind = ProgramEnded;
    int stopSignal = 0;   // Stopped: the signal
    std::string failure;  // Failed: why the driver gave up
};

/// What bounds the relay's loop.
struct RelayLimits {
    std::string lineText;                              // the line as named, for messages
    unsigned timeoutSeconds = 60;                      // the far end's longest silence; 0: none
    std::string programName;                           // for messages
    std::chrono::steady_clock::time_point quietSince;  // when the far end's silence began
    bool heardFromLine = false;                        // it had sent data by then
};

/// Passes bytes between the line and the program until the program ends, a stop signal comes,
/// the far end stays silent or the files make no progress for the timeout, or one side has hung
/// up and the program has not ended within a grace. A program that fails once the line has
/// hung up ends as the line's loss: that was why.
RelayOutcome relayUntilProgramEnds(
    Relay& relay, Program& program, const RelayLimits& limits, const SignalWatch& signals);

/// "cannot wait for the line: REASON".
std::string waitFailure(int error);

/// `stopSignal`, and SIGKILL when the program has not ended within `grace`. The bytes keep
/// moving meanwhile: a program blocked on a full line or a full message pipe never ends, and
/// what it says on its way out (lrzsz cancels the transfer) reaches the far end.
void stopProgram(
    Relay& relay, Program& program, int stopSignal, std::chrono::milliseconds grace, const SignalWatch& signals);

}  // namespace drivers
