// Operating-system independent code only: the send and receive tables and command building.
#include "dispatch/command_tables.h"

namespace {

constexpr CommandPiece lit(TextView text) { return CommandPiece{PieceKind::Literal, text}; }
constexpr CommandPiece Port{PieceKind::Port, {}};
constexpr CommandPiece Baud{PieceKind::Baud, {}};
constexpr CommandPiece Files{PieceKind::FileList, {}};

}  // namespace

const CommandRow sendCommandTable[SendCommandRows] = {
    {"SEA", {lit("CLINK /P"), Port, lit(" /B"), Baud, lit(" T"), Files}},
    {"PUN", {lit("PUNTER S P"), Port, lit(" B"), Baud, Files}},
    {"JMO", {lit("JMODEM S"), Port, Files}},
    {"KER", {lit("PCKERMIT -l COM"), Port, lit(" -b "), Baud, lit(" -s"), Files}},
    {"LYN", {lit("LYNX S /"), Baud, lit(" /"), Port, Files}},
    {"WXM", {lit("WXMODEM -s -b "), Baud, lit(" -l COM"), Port, lit(" -p y -f"), Files}},
    {"PUM", {lit("PUMA S"), Files}},
    {"CMO", {lit("RCMODEM /tx/p="), Port, lit("/b="), Baud, Files}},
    {"YMO", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" sb -y"), Files}},
    {"YMG", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" sb -k"), Files}},
    {"ZMO", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" sz"), Files}},
    {"TRA", {lit("TRLINK -B"), Baud, lit(" -P"), Port, lit(" S"), Files}},
    {"MLI", {lit("MLINK PORT "), Port, lit(" SPEED "), Baud, lit(" SM"), Files}},
    {"TMO", {lit("TMODEM -B "), Baud, lit(" -P "), Port, lit(" -F"), Files}},
    {"HYP", {lit("HYPERP Baud:"), Baud, lit(" Port:"), Port, lit(" SEND"), Files}},
    {"XMO", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" sx"), Files}},
    {"XMC", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" sx"), Files}},
    {"XM1", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" sx -k"), Files}},
    {"JBA", {lit("SUPERK p"), Port, lit(" s"), Baud, lit(" sjb f"), Files}},
};

const CommandRow receiveCommandTable[ReceiveCommandRows] = {
    {"SEA", {lit("CLINK /P"), Port, lit(" /B"), Baud, lit(" R")}},
    {"PUN", {lit("PUNTER R P"), Port, lit(" B"), Baud, Files}},
    {"JMO", {lit("JMODEM R"), Port, Files}},
    {"KER", {lit("PCKERMIT -l COM"), Port, lit(" -b "), Baud, lit(" -r "), Files}},
    {"LYN", {lit("LYNX R /"), Baud, lit(" /"), Port, Files}},
    {"WXM", {lit("WXMODEM -b "), Baud, lit(" -l COM"), Port, lit(" -p W -r -c -f"), Files}},
    {"PUM", {lit("PUMA R"), Files}},
    {"CIS", {lit("OZBEXT "), Port, lit(" "), Baud, lit(" N 8 1")}},
    {"CMO", {lit("RCMODEM /rx/p="), Port, lit("/b="), Baud, Files}},
    {"YMO", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" rb -y"), Files}},
    {"YMG", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" rb -g"), Files}},
    {"ZMO", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" rz"), Files}},
    {"TRA", {lit("TRLINK -B"), Baud, lit(" -P"), Port, lit(" R"), Files}},
    {"MLI", {lit("MLINK PORT "), Port, lit(" SPEED "), Baud, lit(" RM"), Files}},
    {"TMO", {lit("TMODEM -B "), Baud, lit(" -P "), Port, lit(" -R"), Files}},
    {"XMO", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" rx"), Files}},
    {"XMC", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" rc"), Files}},
    {"XM1", {lit("DSZ port "), Port, lit(" speed "), Baud, lit(" rc"), Files}},
    {"HYP", {lit("HYPERP Baud:"), Baud, lit(" Port:"), Port, lit(" RECEIVE"), Files}},
    {"JBA", {lit("SUPERK p"), Port, lit(" s"), Baud, lit(" rjb f"), Files}},
};

namespace {

DriverCommand buildCommand(const CommandRow* table, std::size_t rowCount, const TransferRequest& request) {
    DriverCommand command;
    for (std::size_t r = 0; r < rowCount; ++r) {
        const CommandRow& row = table[r];
        if (!(row.code == request.protocol)) continue;
        for (const CommandPiece& piece : row.commandTemplate) {
            switch (piece.kind) {
            case PieceKind::Unused: break;
            case PieceKind::Literal: command.add(piece.literal, PartOrigin::Literal); break;
            case PieceKind::Port: command.add(request.port, PartOrigin::FieldValue); break;
            case PieceKind::Baud: command.add(request.baud, PartOrigin::FieldValue); break;
            case PieceKind::FileList:
                // The file list: each name after one blank, each name a part of its own.
                for (std::size_t i = 0; i < request.fileNames.count; ++i) {
                    command.add(" ", PartOrigin::Literal);
                    command.add(request.fileNames.names[i], PartOrigin::FileName);
                }
                break;
            }
        }
        break;
    }
    return command;
}

}  // namespace

DriverCommand buildSendCommand(const TransferRequest& request) {
    return buildCommand(sendCommandTable, SendCommandRows, request);
}

DriverCommand buildReceiveCommand(const TransferRequest& request) {
    return buildCommand(receiveCommandTable, ReceiveCommandRows, request);
}
