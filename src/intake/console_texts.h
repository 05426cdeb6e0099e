// Operating-system independent code only: the banner and the usage screen.
#pragma once

#include "core/text_view.h"

inline constexpr TextView bannerLines[] = {
    "",
    "XFERHUB Protocol Driver Version 1.0",
    "By Velmarch",
};

inline constexpr TextView usageLines[] = {
    "",
    "Format: XFERHUB BAUD=baud PORT=port MODE=mode PROTOCOL=code filename(s)",
    "",
    "baud = Any standard baud rate (300,1200,2400,9600, etc)",
    "port = Com Port # (1,2,3 or 4)",
    "mode = SEND or RECEIVE",
    "code = 3 character protocol code listed below",
    "",
    "Protocols supported:",
    "",
    "   CIS = CompuServe B (Receive Only)             CMO = Cmodem ",
    "   HYP = HyperP                                  JBA = Jmodem Batch",
    "   JMO = Jmodem                                  KER = Kermit",
    "   LYN = Lynx                                    MLI = MegaLink",
    "   PUM = Puma                                    PUN = Punter",
    "   SEA = Sealink                                 TMO = Tmodem",
    "   TRA = TransLink                               WXM = WXmodem (Windowed XMODEM)",
    "   XMO = Xmodem (Checksum)                       XMC = Xmodem CRC",
    "   XM1 = Xmodem-1K                               YMO = Ymodem",
    "   YMG = Ymodem-G                                ZMO = Zmodem",
};

inline constexpr TextView tooManyWordsLine = "Too many words (at most 30)";
inline constexpr TextView tooManyFileNamesLine = "Too many file names (at most 20)";

/// The empty line and the two banner lines; written on every run, before anything else.
void printBanner();

/// The twenty lines of the usage screen.
void printUsage();
