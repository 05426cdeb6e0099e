// Operating-system independent code only: the send and receive tables and command building.
#pragma once

#include <cstddef>

#include "core/driver_command.h"
#include "core/transfer_request.h"

/// Marks in a row's command text where the request's fields go, and one for the beginning
/// that the DSZ rows share ("DSZ port " PortMark " speed " BaudMark " "); every other byte is
/// literal.
inline constexpr char PortMark = '\1';
inline constexpr char BaudMark = '\2';
inline constexpr char FileListMark = '\3';  // each file name after one blank
inline constexpr char DszMark = '\4';

/// Each table is one text of rows: a row is the three-character protocol code, its command and
/// a NUL; the table ends with an empty row.
extern const char sendCommandTable[];
extern const char receiveCommandTable[];
inline constexpr std::size_t SendCommandRows = 19;
inline constexpr std::size_t ReceiveCommandRows = 20;

/// The command of the row whose code equals `protocol` exactly; empty when there is none.
DriverCommand buildSendCommand(const TransferRequest& request);
DriverCommand buildReceiveCommand(const TransferRequest& request);
