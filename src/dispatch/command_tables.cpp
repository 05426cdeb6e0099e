// Operating-system independent code only: the send and receive tables and command building.
#include "dispatch/command_tables.h"

// Each row: the code, its command, a NUL. In the commands \1 is the port, \2 the baud rate,
// \3 the file list and \4 the beginning that the DSZ rows share.
static_assert(PortMark == '\1' && BaudMark == '\2' && FileListMark == '\3' && DszMark == '\4');

// clang-format off
constexpr char sendCommandTable[] =
    "SEA" "CLINK /P\1 /B\2 T\3" "\0"
    "PUN" "PUNTER S P\1 B\2\3" "\0"
    "JMO" "JMODEM S\1\3" "\0"
    "KER" "PCKERMIT -l COM\1 -b \2 -s\3" "\0"
    "LYN" "LYNX S /\2 /\1\3" "\0"
    "WXM" "WXMODEM -s -b \2 -l COM\1 -p y -f\3" "\0"
    "PUM" "PUMA S\3" "\0"
    "CMO" "RCMODEM /tx/p=\1/b=\2\3" "\0"
    "YMO" "\4sb -y\3" "\0"
    "YMG" "\4sb -k\3" "\0"
    "ZMO" "\4sz\3" "\0"
    "TRA" "TRLINK -B\2 -P\1 S\3" "\0"
    "MLI" "MLINK PORT \1 SPEED \2 SM\3" "\0"
    "TMO" "TMODEM -B \2 -P \1 -F\3" "\0"
    "HYP" "HYPERP Baud:\2 Port:\1 SEND\3" "\0"
    "XMO" "\4sx\3" "\0"
    "XMC" "\4sx\3" "\0"
    "XM1" "\4sx -k\3" "\0"
    "JBA" "SUPERK p\1 s\2 sjb f\3" "\0";
// clang-format on

// clang-format off
constexpr char receiveCommandTable[] =
    "SEA" "CLINK /P\1 /B\2 R" "\0"
    "PUN" "PUNTER R P\1 B\2\3" "\0"
    "JMO" "JMODEM R\1\3" "\0"
    "KER" "PCKERMIT -l COM\1 -b \2 -r \3" "\0"
    "LYN" "LYNX R /\2 /\1\3" "\0"
    "WXM" "WXMODEM -b \2 -l COM\1 -p W -r -c -f\3" "\0"
    "PUM" "PUMA R\3" "\0"
    "CIS" "OZBEXT \1 \2 N 8 1" "\0"
    "CMO" "RCMODEM /rx/p=\1/b=\2\3" "\0"
    "YMO" "\4rb -y\3" "\0"
    "YMG" "\4rb -g\3" "\0"
    "ZMO" "\4rz\3" "\0"
    "TRA" "TRLINK -B\2 -P\1 R\3" "\0"
    "MLI" "MLINK PORT \1 SPEED \2 RM\3" "\0"
    "TMO" "TMODEM -B \2 -P \1 -R\3" "\0"
    "XMO" "\4rx\3" "\0"
    "XMC" "\4rc\3" "\0"
    "XM1" "\4rc\3" "\0"
    "HYP" "HYPERP Baud:\2 Port:\1 RECEIVE\3" "\0"
    "JBA" "SUPERK p\1 s\2 rjb f\3" "\0";
// clang-format on

namespace {

constexpr std::size_t CodeLength = 3;
constexpr char DszBeginning[] = "DSZ port \1 speed \2 ";

constexpr const char* nextRow(const char* row) {
    while (*row != '\0') ++row;
    return row + 1;
}

constexpr std::size_t rowCount(const char* table) {
    std::size_t rows = 0;
    for (const char* row = table; *row != '\0'; row = nextRow(row)) ++rows;
    return rows;
}
static_assert(rowCount(sendCommandTable) == SendCommandRows && rowCount(receiveCommandTable) == ReceiveCommandRows);

DriverCommand buildCommand(const char* table, const TransferRequest& request) {
    DriverCommand command;
    // Past the last row stands the NUL that ends the table's text.
    for (const char* row = table; *row != '\0'; row = nextRow(row)) {
        if (!(TextView(row, CodeLength) == request.protocol)) continue;
        const char* text = row + CodeLength;
        const char* resume = nullptr;  // where the row goes on after the DSZ beginning
        while (*text != '\0' || resume != nullptr) {
            if (*text == '\0') {
                text = resume;
                resume = nullptr;
                continue;
            }
            const char* const literal = text;
            while (static_cast<unsigned char>(*text) > DszMark) ++text;
            if (text != literal)
                command.add(TextView(literal, static_cast<std::size_t>(text - literal)), PartOrigin::Literal);
            switch (*text) {
            case PortMark: command.add(request.port, PartOrigin::FieldValue); break;
            case BaudMark: command.add(request.baud, PartOrigin::FieldValue); break;
            case DszMark:
                resume = text + 1;
                text = DszBeginning;
                continue;
            case FileListMark:
                // Each name a part of its own, so that a host can make each safe on its own.
                for (std::size_t i = 0; i < request.fileNames.count; ++i) {
                    command.add(" ", PartOrigin::Literal);
                    command.add(request.fileNames.names[i], PartOrigin::FileName);
                }
                break;
            default: continue;  // the NUL at the end of the row
            }
            ++text;
        }
        break;
    }
    return command;
}

}  // namespace

DriverCommand buildSendCommand(const TransferRequest& request) { return buildCommand(sendCommandTable, request); }

DriverCommand buildReceiveCommand(const TransferRequest& request) { return buildCommand(receiveCommandTable, request); }
