// The seam between the drivers and their own protocol engines. An engine is a pure state
// machine with no I/O of its own: the transfer loop hands it the bytes that came from the line (telnet
// already decoded) and the time, and it answers with the bytes to send, when it next wants to
// be woken, and whether it has finished; files come from a FileSource and go to a FileSink.
// Nothing here reads a clock, sleeps or touches a descriptor, so tests drive a sender and a
// receiver against each other through a simulated line in virtual time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drivers::protocols {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

/// A file to send, as the source describes it.
struct OutgoingFile {
    std::string name;  // the name that travels (the last part of the path)
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;  // since 1970, for protocols that carry a date
};

/// Where a sending engine takes its files from, one after the other.
class FileSource {
public:
    virtual ~FileSource();
    /// Opens the next file of the batch; nothing when the batch is done.
    virtual std::optional<OutgoingFile> next() = 0;
    /// Reads up to `count` bytes of the open file at `offset` into `into`; returns how many
    /// (0 at its end). A read that fails returns 0 and sets failed().
    virtual std::size_t read(std::uint64_t offset, char* into, std::size_t count) = 0;
    virtual bool failed() const = 0;
    /// The open file was sent whole (the far end acknowledged its end), or not, with why.
    virtual void end(bool whole, const std::string& reason) = 0;
};

/// Reads `count` bytes of the open file at `offset` into `into`, again after each short read,
/// until they are all in or a read gives nothing (the file's end, or a failure: see failed());
/// returns how many came.
std::size_t readFully(FileSource& source, std::uint64_t offset, char* into, std::size_t count);

/// Where a receiving engine puts what arrives.
class FileSink {
public:
    virtual ~FileSink();
    /// A file begins, named by the sender (or by the command line, for protocols that carry no
    /// name) with the size it announced. false: refused (the engine skips or cancels it).
    virtual bool begin(const std::string& name, std::optional<std::uint64_t> size) = 0;
    /// The file begun was last modified `modifiedSeconds` after 1970, as the sender said (for
    /// protocols that carry a date; called after begin, before any write). The sink gives the
    /// stored file that date; by default it is ignored.
    virtual void dated(std::int64_t modifiedSeconds) { (void)modifiedSeconds; }
    /// Appends to the file begun; false when it cannot be written (the engine cancels).
    virtual bool write(const char* bytes, std::size_t count) = 0;
    /// The file ended: whole (every check passed and its end came), or not, with why.
    virtual void end(bool whole, const std::string& reason) = 0;
};

/// Reads `count` bytes of the open file at `offset` into `into`, again after each short read,
/// until they are all in or a read gives nothing (the file's end, or a failure: see failed());
/// returns how many came.
std::size_t readFully(FileSource& source, std::uint64_t offset, char* into, std::size_t count);

/// What an engine answers after each call.
struct Step {
    std::string toLine;               // bytes to send, in order
    std::optional<TimePoint> wakeAt;  // call tick() then, unless bytes come first
    bool finished = false;            // the transfer is over; no more calls
    bool succeeded = false;           // with finished: every file of the batch went whole
    std::string failure;              // with finished and not succeeded: why, in one line
    /// The engine sends without waiting for answers (a streaming sender): the far end's silence
    /// is what the protocol expects meanwhile, and the line timeout counts from the last byte
    /// that left instead.
    bool streaming = false;
    /// The engine has more to send now, and sends it as the line can take it: the loop calls
    /// lineReady() when the line's queue has drained below LineAhead. An engine never paces
    /// itself to a speed; the line does.
    bool moreToSend = false;

    /// Marks the transfer over: succeeded when whole, else failed with why.
    void finish(bool whole, const std::string& why) {
        finished = true;
        succeeded = whole;
        failure = whole ? std::string() : why;
    }
};

/// A Step that ends the transfer, with `toLine` its last bytes: succeeded when whole, else
/// failed with why.
inline Step finishedStep(bool whole, const std::string& why, std::string toLine = {}) {
    Step step;
    step.toLine = std::move(toLine);
    step.finish(whole, why);
    return step;
}

/// The most that waits for the line between an engine that has more to send and the wire: the
/// loop asks for more only while less than this is queued (its own queue and the kernel's
/// output queue together), the mark at which a terminal's driver itself calls it writable. Kept
/// small, so a NAK or a cancel is not answered from behind seconds of a slow line's bytes; a
/// timer for an answer that follows such bytes allows for them.
inline constexpr std::size_t LineAhead = 256;

/// One side of one protocol. The transfer loop calls start() once, then received() for every chunk
/// of bytes from the line, tick() when wakeAt passes and lineReady() when the line can take
/// more of what it has to send, until a Step says finished. The line
/// timeout and stop signals stay the loop's: an engine only has its protocol's own timers.
class Engine {
public:
    virtual ~Engine();
    virtual Step start(TimePoint now) = 0;
    virtual Step received(std::string_view bytes, TimePoint now) = 0;
    virtual Step tick(TimePoint now) = 0;
    /// After a Step that said moreToSend: the line can take more; the engine adds its next
    /// piece (a block, or what its window allows). Called only then; by default, a tick.
    virtual Step lineReady(TimePoint now);
    /// The far end hung up (or the driver is stopping): the engine gives up, tells its source
    /// or sink, and returns what is still worth sending (a cancel sequence, say).
    virtual Step abort(TimePoint now, const std::string& reason) = 0;
};

}  // namespace drivers::protocols
