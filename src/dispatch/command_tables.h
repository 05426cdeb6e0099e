// Operating-system independent code only: the send and receive tables and command building.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/driver_command.h"
#include "core/text_view.h"
#include "core/transfer_request.h"

/// Either a literal, used unchanged, or one of the request's fields.
enum class PieceKind : std::uint8_t { Unused, Literal, Port, Baud, FileList };

struct CommandPiece {
    PieceKind kind = PieceKind::Unused;
    TextView literal;
};

inline constexpr std::size_t MaxTemplatePieces = 6;

/// One row: a protocol code and its template, whose unused trailing pieces stay `Unused`.
struct CommandRow {
    TextView code;
    CommandPiece commandTemplate[MaxTemplatePieces];
};

inline constexpr std::size_t SendCommandRows = 19;
inline constexpr std::size_t ReceiveCommandRows = 20;

extern const CommandRow sendCommandTable[SendCommandRows];
extern const CommandRow receiveCommandTable[ReceiveCommandRows];

/// The command of the row whose code equals `protocol` exactly; empty when there is none.
DriverCommand buildSendCommand(const TransferRequest& request);
DriverCommand buildReceiveCommand(const TransferRequest& request);

