// The plan of one transfer: what a driver's grammar makes of its command line, and what the
// run and the results work from. It names either a program to run on the line or a protocol
// engine of the drivers' own.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocols/engine.h"

namespace drivers {

/// The protocols as DSZLOG tells them apart, and as the results read the programs' reports.
enum class LoggedProtocol { Zmodem, Ymodem, Xmodem, Kermit };

/// How the transfer program reaches the serial line.
enum class LineHandOver {
    StandardStreams,       // standard input and output are the line (lrzsz)
    TerminalOnDescriptor,  // a terminal open as descriptor 3, named by "-l 3" before the other
                           // arguments (kermit: given a descriptor, it takes no lock file)
};

/// Makes the driver's own protocol engine for a transfer: a sender takes its files from the
/// source, a receiver gives them to the sink (the other is null).
using EngineMaker =
    std::function<std::unique_ptr<protocols::Engine>(protocols::FileSource* source, protocols::FileSink* sink)>;

struct TransferPlan {
    unsigned port = 0;                   // 1 is the first serial port
    std::optional<unsigned> speed;       // bits per second; none: the line keeps its speed
    EngineMaker engine;                  // set: the driver runs the protocol itself, no program
    std::string program;                 // looked up along PATH
    std::vector<std::string> arguments;  // after the program's name
    LineHandOver lineHandOver = LineHandOver::StandardStreams;
    std::vector<std::string> filesToSend;  // checked for reading and size before the line is touched
    /// The signal that asks the program to end when the driver stops it, and how long it then
    /// has to end on its own before SIGKILL. (A driver that dies takes its program with it at
    /// once.)
    int stopSignal = SIGTERM;
    std::chrono::milliseconds stopGrace{1000};
    bool sending = true;
    LoggedProtocol protocol = LoggedProtocol::Zmodem;  // for the results: letters, how to read them
    unsigned blockSize = 0;                            // as DSZLOG gives it
    std::string receiveFolder = ".";                   // where received files are stored
    std::string receiveName;                           // a receive into one named file (no name travels): its last part
    /// A ZMODEM send: its window is added to the arguments once the line and its timeout are
    /// known (zmodem_window.h).
    bool zmodemWindow = false;
    /// lrzsz: whether it prints each file's byte figures, as it goes and when the file closes
    /// (-vv). A ZMODEM send goes without them (-v), since sz writes a line for every KB to give
    /// them; its lines still name each file as it begins and each file the receiver skipped.
    bool fileFigures = true;
};

/// Kermit runs in WORK/in of a private working folder (working_folder.h); beside that folder
/// lie its brief transaction log and, when it sends, the list of files to send, one full
/// path a line, which it reads literally: no ~, pattern or switch in a name means anything.
inline constexpr char KermitLogName[] = "transactions.log";
inline constexpr char KermitListName[] = "files.lst";

}  // namespace drivers
