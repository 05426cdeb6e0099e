// What the program writes on its own, as the user sees it: written out here, apart from the
// program's texts, so that a test compares against the screen rather than against the code.
#pragma once

#include <string>

namespace expected {

inline const std::string Banner =
    "\r\n"
    "XFERHUB Protocol Driver Version 1.0\r\n"
    "By Velmarch\r\n";

/// The twenty usage lines that follow the banner.
inline const std::string Usage =
    "\r\n"
    "Format: XFERHUB BAUD=baud PORT=port MODE=mode PROTOCOL=code filename(s)\r\n"
    "\r\n"
    "baud = Any standard baud rate (300,1200,2400,9600, etc)\r\n"
    "port = Com Port # (1,2,3 or 4)\r\n"
    "mode = SEND or RECEIVE\r\n"
    "code = 3 character protocol code listed below\r\n"
    "\r\n"
    "Protocols supported:\r\n"
    "\r\n"
    "   CIS = CompuServe B (Receive Only)             CMO = Cmodem \r\n"
    "   HYP = HyperP                                  JBA = Jmodem Batch\r\n"
    "   JMO = Jmodem                                  KER = Kermit\r\n"
    "   LYN = Lynx                                    MLI = MegaLink\r\n"
    "   PUM = Puma                                    PUN = Punter\r\n"
    "   SEA = Sealink                                 TMO = Tmodem\r\n"
    "   TRA = TransLink                               WXM = WXmodem (Windowed XMODEM)\r\n"
    "   XMO = Xmodem (Checksum)                       XMC = Xmodem CRC\r\n"
    "   XM1 = Xmodem-1K                               YMO = Ymodem\r\n"
    "   YMG = Ymodem-G                                ZMO = Zmodem\r\n";

}  // namespace expected
