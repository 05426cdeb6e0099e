#!/usr/bin/env bash
# XFERHUB.COM in DOSBox: the usage screen, every send and receive command as the interpreter
# receives it, the parsing that only DOS does (the whole tail upper-cased, leading blanks
# dropped), and the 124-character limit. The interpreter is STANDIN.COM, which writes the
# exact command tail it was given to TAIL.OUT.
source "$(dirname "$0")/dosbox_harness.sh" "$1"

usage_lines=(
    ""
    "Format: XFERHUB BAUD=baud PORT=port MODE=mode PROTOCOL=code filename(s)"
    ""
    "baud = Any standard baud rate (300,1200,2400,9600, etc)"
    "port = Com Port # (1,2,3 or 4)"
    "mode = SEND or RECEIVE"
    "code = 3 character protocol code listed below"
    ""
    "Protocols supported:"
    ""
    "   CIS = CompuServe B (Receive Only)             CMO = Cmodem "
    "   HYP = HyperP                                  JBA = Jmodem Batch"
    "   JMO = Jmodem                                  KER = Kermit"
    "   LYN = Lynx                                    MLI = MegaLink"
    "   PUM = Puma                                    PUN = Punter"
    "   SEA = Sealink                                 TMO = Tmodem"
    "   TRA = TransLink                               WXM = WXmodem (Windowed XMODEM)"
    "   XMO = Xmodem (Checksum)                       XMC = Xmodem CRC"
    "   XM1 = Xmodem-1K                               YMO = Ymodem"
    "   YMG = Ymodem-G                                ZMO = Zmodem"
)
usage=$banner
for line in "${usage_lines[@]}"; do usage+="$line$CRLF"; done

# Redirected, every line keeps its CR LF, the 80-character line 17 too.
dos_line 'XFERHUB>USAGE.OUT'
dos_errorlevel USAGE 0 1

# The request of the worked examples: BAUD=2400 PORT=1 A.ZIP B.ZIP.
commands=(
    "S SEA|CLINK /P1 /B2400 T A.ZIP B.ZIP"
    "S PUN|PUNTER S P1 B2400 A.ZIP B.ZIP"
    "S JMO|JMODEM S1 A.ZIP B.ZIP"
    "S KER|PCKERMIT -l COM1 -b 2400 -s A.ZIP B.ZIP"
    "S LYN|LYNX S /2400 /1 A.ZIP B.ZIP"
    "S WXM|WXMODEM -s -b 2400 -l COM1 -p y -f A.ZIP B.ZIP"
    "S PUM|PUMA S A.ZIP B.ZIP"
    "S CMO|RCMODEM /tx/p=1/b=2400 A.ZIP B.ZIP"
    "S YMO|DSZ port 1 speed 2400 sb -y A.ZIP B.ZIP"
    "S YMG|DSZ port 1 speed 2400 sb -k A.ZIP B.ZIP"
    "S ZMO|DSZ port 1 speed 2400 sz A.ZIP B.ZIP"
    "S TRA|TRLINK -B2400 -P1 S A.ZIP B.ZIP"
    "S MLI|MLINK PORT 1 SPEED 2400 SM A.ZIP B.ZIP"
    "S TMO|TMODEM -B 2400 -P 1 -F A.ZIP B.ZIP"
    "S HYP|HYPERP Baud:2400 Port:1 SEND A.ZIP B.ZIP"
    "S XMO|DSZ port 1 speed 2400 sx A.ZIP B.ZIP"
    "S XMC|DSZ port 1 speed 2400 sx A.ZIP B.ZIP"
    "S XM1|DSZ port 1 speed 2400 sx -k A.ZIP B.ZIP"
    "S JBA|SUPERK p1 s2400 sjb f A.ZIP B.ZIP"
    "R SEA|CLINK /P1 /B2400 R"
    "R PUN|PUNTER R P1 B2400 A.ZIP B.ZIP"
    "R JMO|JMODEM R1 A.ZIP B.ZIP"
    "R KER|PCKERMIT -l COM1 -b 2400 -r  A.ZIP B.ZIP"
    "R LYN|LYNX R /2400 /1 A.ZIP B.ZIP"
    "R WXM|WXMODEM -b 2400 -l COM1 -p W -r -c -f A.ZIP B.ZIP"
    "R PUM|PUMA R A.ZIP B.ZIP"
    "R CIS|OZBEXT 1 2400 N 8 1"
    "R CMO|RCMODEM /rx/p=1/b=2400 A.ZIP B.ZIP"
    "R YMO|DSZ port 1 speed 2400 rb -y A.ZIP B.ZIP"
    "R YMG|DSZ port 1 speed 2400 rb -g A.ZIP B.ZIP"
    "R ZMO|DSZ port 1 speed 2400 rz A.ZIP B.ZIP"
    "R TRA|TRLINK -B2400 -P1 R A.ZIP B.ZIP"
    "R MLI|MLINK PORT 1 SPEED 2400 RM A.ZIP B.ZIP"
    "R TMO|TMODEM -B 2400 -P 1 -R A.ZIP B.ZIP"
    "R XMO|DSZ port 1 speed 2400 rx A.ZIP B.ZIP"
    "R XMC|DSZ port 1 speed 2400 rc A.ZIP B.ZIP"
    "R XM1|DSZ port 1 speed 2400 rc A.ZIP B.ZIP"
    "R HYP|HYPERP Baud:2400 Port:1 RECEIVE A.ZIP B.ZIP"
    "R JBA|SUPERK p1 s2400 rjb f A.ZIP B.ZIP"
)
dos_line 'SET COMSPEC=C:\STANDIN.COM'
for row in "${commands[@]}"; do
    mode=${row%% *} code=${row:2:3}
    dos_line "XFERHUB BAUD=2400 PORT=1 MODE=$mode PROTOCOL=$code A.ZIP B.ZIP>${mode}_$code.OUT"
    dos_line "REN TAIL.OUT ${mode}_$code.TAL"
done

# Tails typed through RUNTAIL.COM reach XFERHUB byte for byte; the shell would trim them.
# id|tail|the command the interpreter is given
parsing=(
    "LOWER|baud=2400 port=1 mode=send protocol=zmodem a.zip|DSZ port 1 speed 2400 sz A.ZIP"
    "LEAD|   MODE=S PROTOCOL=ZMO A.ZIP|DSZ port  speed  sz A.ZIP"
    "TWO|MODE=S PROTOCOL=ZMO  A.ZIP|DSZ port  speed  sz  A.ZIP"
    "TRAIL|MODE=S PROTOCOL=ZMO A.ZIP |DSZ port  speed  sz A.ZIP "
    "TAB|MODE=S"$'\t'"A.ZIP PROTOCOL=PUM|PUMA S"
    "HIGH|MODE=r PROTOCOL=pum "$'\xe9'"t"$'\xe9'".zip|PUMA R "$'\xe9'"T"$'\xe9'".ZIP"
)
for row in "${parsing[@]}"; do
    IFS='|' read -r id tail command <<< "$row"
    dos_file "$id.IN" "$tail"
    dos_line "RUNTAIL $id.IN>$id.OUT"
    dos_line "REN TAIL.OUT $id.TAL"
done

# The longest command: "WXMODEM -b  -l COM -p W -r -c -f" (32) and file names.
names124=" FILE01.ZIP FILE02.ZIP FILE03.ZIP FILE04.ZIP FILE05.ZIP FILE06.ZIP FILE07.ZIP FILE08.ZIP A.Z"
names125=" FILE01.ZIP FILE02.ZIP FILE03.ZIP FILE04.ZIP FILE05.ZIP FILE06.ZIP FILE07.ZIP FILE08.ZIP AB.Z"
dos_line "XFERHUB MODE=R PROTOCOL=WXM$names124>L124.OUT"
dos_line 'REN TAIL.OUT L124.TAL'
dos_line "XFERHUB MODE=R PROTOCOL=WXM$names125>L125.OUT"
dos_errorlevel L125 126 127
dos_line 'REN TAIL.OUT L125.TAL'
dos_run

expect_file USAGE.OUT "$usage"
expect_errorlevel USAGE 0
for row in "${commands[@]}"; do
    mode=${row%% *} code=${row:2:3}
    expect_file "${mode}_$code.OUT" "$banner"
    expect_file "${mode}_$code.TAL" "/C ${row#*|}"
done
for row in "${parsing[@]}"; do
    IFS='|' read -r id tail command <<< "$row"
    expect_file "$id.OUT" "$banner"
    expect_file "$id.TAL" "/C $command"
done

command124="WXMODEM -b  -l COM -p W -r -c -f$names124"
[ ${#command124} -eq 124 ] || fail "the 124-character case has ${#command124} characters"
expect_file L124.OUT "$banner"
expect_file L124.TAL "/C $command124"
expect_absent L125.TAL
expect_file_like L125.OUT "$banner$CRLF$(report_of 'Illegal function call')$hex4:$hex4$CRLF"
expect_errorlevel L125 126
finish
