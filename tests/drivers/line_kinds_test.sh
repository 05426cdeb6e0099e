#!/usr/bin/env bash
# One transfer through the built xferhub and drivers over one kind of line, with a far end that
# nobody here wrote: plain lrzsz or C-Kermit on the other end of a pty pair, behind
# socat TCP-LISTEN ... EXEC:, behind the tests' own telnet end (telnet_peer.py), or behind the
# real telnet client (telnet_caller.py), or behind the tests' stand-in board (telnet_board.py),
# which agrees BINARY with its caller before it hands the call to xferhub. For Punter C1, which
# nothing here but the drivers
# speaks, the far end is a second xferhub run behind the telnet end, its line its standard
# input and output (XFERHUB_PORT1=stdin): the telnet coding is still only the near end's.
#   line_kinds_test.sh XFERHUB DRIVERS_DIR KIND CASE
# KIND: device, stdin, fd, tcp, tcp6, telnet, stdin-telnet, telnet-client, and behind the
# stand-in board board-client (stdin,telnet, the real telnet client calling), board-fd-client
# (fd:5,telnet, the same) and board-peer (stdin,telnet, the tests' telnet end calling).
# CASE: PROTOCOL-DIRECTION with PROTOCOL zmo, ker, xm1, pun or ymg (YMODEM-G receiving, YMODEM-1K
# sending, against plain sb and rb) and DIRECTION send or receive (what
# xferhub does), and for telnet -nobinary after it (a far end that never agrees to BINARY) or
# -silent (a far end that never answers the driver's WILL BINARY, and answers its DO BINARY only
# once the driver's first data has come).
# The file has 0xFF as every fifth byte and arrives byte-identical (its size is a multiple of
# XMODEM's block, so no padding is added); for -nobinary, -silent and behind the board it is
# also full of CR, CR LF and CR NUL, which only a binary line leaves as they are.
set -euo pipefail
xferhub=$1 drivers=$2 kind=$3 case=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/far_end.sh"

unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20
mkdir "$work/ours" "$work/far"

# The file: random bytes with 0xFF, telnet's IAC, as every fifth byte; and where the test is
# about the coding of CR, one of CR, CR LF, CR NUL, 0xFF CR and CR CR NUL LF every 16 bytes.
write_payload "$work/payload.bin"
case $kind-$case in
  *-nobinary | *-silent | board-*)
    python3 -c '
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
crs = (b"\r", b"\r\n", b"\r\0", b"\xff\r", b"\r\r\0\n")
for at in range(1, len(data) - 8, 16):
    piece = crs[at // 16 % len(crs)]
    data[at:at + len(piece)] = piece
open(path, "wb").write(data)' "$work/payload.bin" ;;
esac

direction=${case%-nobinary}
direction=${direction%-silent}
direction=${direction#*-}
case $case in
  zmo-*) protocol=ZMO ;;
  ker-*) protocol=KER ;;
  xm1-*) protocol=XM1 ;;
  pun-*) protocol=PUN ;;
  ymg-*) protocol=YMG ;;
  *) fail "unknown case $case" ;;
esac
if [ "$direction" = send ]; then cp "$work/payload.bin" "$work/ours/"; else cp "$work/payload.bin" "$work/far/"; fi

# The far end's program, plain: it sends or receives payload.bin where xferhub receives or sends.
far_program=()
case $protocol-$direction in
  ZMO-send) far_program=(rz --zmodem) ;;
  ZMO-receive) far_program=(sz --zmodem payload.bin) ;;
  KER-send) far_program=(kermit -Y -H -B -q -i -C "set file names literal, receive, exit") ;;
  KER-receive) far_program=(kermit -Y -H -B -q -i -P -s payload.bin) ;;
  XM1-send) far_program=(rz --xmodem --with-crc payload.bin) ;;
  XM1-receive) far_program=(sz --xmodem --1k payload.bin) ;;
  PUN-send) far_program=(env XFERHUB_PORT1=stdin "$xferhub" BAUD=115200 PORT=1 MODE=RECEIVE PROTOCOL=PUN payload.bin) ;;
  PUN-receive) far_program=(env XFERHUB_PORT1=stdin "$xferhub" BAUD=115200 PORT=1 MODE=SEND PROTOCOL=PUN payload.bin) ;;
  YMG-send) far_program=(rb --ymodem) ;;
  YMG-receive) far_program=(sb --ymodem --1k payload.bin) ;;
esac
# C-Kermit talks to its terminal: on a connection it gets a pseudo-terminal of its own.
needs_terminal=no
[ "$protocol" = KER ] && needs_terminal=yes

# Starts `socat -d -d LISTEN... EXEC:...` in the far folder and sets `port` to the port the
# system gave it.
socat_listening() {
  local listen=$1 exec=$2
  (cd "$work/far" && exec timeout 60 socat -d -d "$listen" "$exec" 2>"$work/socat-far.log") &
  far_pid=$!
  port=$(listening_port "$work/socat-far.log") || fail "socat did not listen"
}

# socat's EXEC: address for the far program.
exec_address() {
  local words="" word
  for word in "${far_program[@]}"; do words+=" '${word//\'/\'\\\'\'}'"; done
  local address="SYSTEM:exec${words}"
  [ "$needs_terminal" = yes ] && address+=",pty,raw,echo=0,setsid,ctty"
  printf '%s' "$address"
}

ours() {
  (cd "$work/ours" && exec timeout 60 "$xferhub" BAUD=115200 PORT=1 MODE="${direction^^}" PROTOCOL="$protocol" \
     "$@")
}
our_files=()
[ "$direction" = send ] || [ "$protocol" = XM1 ] || [ "$protocol" = PUN ] && our_files=(payload.bin)

status=0
case $kind in
  device | stdin)
    open_line_pair "$work" || fail "socat made no pty pair"
    if [ "$protocol" = KER ]; then
      (cd "$work/far" && exec timeout 60 "${far_program[0]}" -l "$work/line2" "${far_program[@]:1}" \
         </dev/null >"$work/far.log" 2>&1) &
    else
      # lrzsz flushes its terminal, which on a pty throws away what the other end has not read
      # yet: behind socat it has a socket pair instead, as the drivers give it.
      (cd "$work/far" && exec timeout 60 socat "OPEN:$work/line2,raw,echo=0" "$(exec_address)" 2>"$work/far.log") &
    fi
    far_pid=$!
    if [ "$kind" = device ]; then
      ours "${our_files[@]}" </dev/null >"$work/ours.log" 2>&1 || status=$?
    else
      XFERHUB_PORT1=stdin ours "${our_files[@]}" 0<>"$work/line1" >"$work/ours.log" 2>&1 || status=$?
    fi ;;
  fd | tcp | tcp6)
    if [ "$kind" = tcp6 ]; then
      socat_listening "TCP6-LISTEN:0,bind=[::1]" "$(exec_address)"
      XFERHUB_PORT1="tcp:[::1]:$port" ours "${our_files[@]}" </dev/null >"$work/ours.log" 2>&1 || status=$?
    else
      socat_listening "TCP-LISTEN:0,bind=127.0.0.1" "$(exec_address)"
      if [ "$kind" = fd ]; then
        # A board hands the caller's connection over as an inherited descriptor.
        XFERHUB_PORT1=fd:5 ours "${our_files[@]}" </dev/null >"$work/ours.log" 2>&1 5<>"/dev/tcp/127.0.0.1/$port" ||
          status=$?
      else
        # A name, which may stand for ::1 as well as 127.0.0.1: the address that answers is used.
        XFERHUB_PORT1="tcp:localhost:$port" ours "${our_files[@]}" </dev/null >"$work/ours.log" 2>&1 || status=$?
      fi
    fi ;;
  telnet)
    peer_options=(--chatter)
    [ "$case" != "${case%-nobinary}" ] && peer_options=(--refuse-binary)
    [ "$case" != "${case%-silent}" ] && peer_options=(--silent-binary)
    [ "$needs_terminal" = yes ] && peer_options+=(--pty)
    (cd "$work/far" && exec timeout 60 python3 "$here/telnet_peer.py" listen "$work/port" "${peer_options[@]}" \
       --log "$work/negotiation.txt" -- "${far_program[@]}" 2>"$work/far.log") &
    far_pid=$!
    for _ in $(seq 600); do [ -e "$work/port" ] && break; sleep 0.05; done
    [ -e "$work/port" ] || fail "the telnet end did not listen"
    XFERHUB_PORT1="telnet:127.0.0.1:$(cat "$work/port")" ours "${our_files[@]}" </dev/null >"$work/ours.log" 2>&1 ||
      status=$?
    if [ "${peer_options[0]}" = --chatter ]; then
      # The driver asked for BINARY both ways, accepted the server's SGA and refused the rest.
      expected=$'WILL 0\nDO 0\nDONT 1\nDO 3\nWONT 24'
      [ "$(sort "$work/negotiation.txt")" = "$(sort <<<"$expected")" ] ||
        fail "the driver negotiated: $(tr '\n' ' ' <"$work/negotiation.txt")"
    elif [ "${peer_options[0]}" = --silent-binary ]; then
      # The driver offered BINARY both ways, sent its first data with neither offer answered,
      # and answered nothing itself.
      [ "$(head -n 2 "$work/negotiation.txt" | sort)" = $'DO 0\nWILL 0' ] &&
        [ "$(tail -n +3 "$work/negotiation.txt")" = $'data\nsent WILL 0' ] ||
        fail "the driver and the silent end: $(tr '\n' ' ' <"$work/negotiation.txt")"
    fi ;;
  stdin-telnet | telnet-client)
    # A board takes the telnet call and runs xferhub with the connection as its standard
    # input and output; the caller is the tests' telnet end running the plain program, or for
    # telnet-client the real telnet client, which goes to character mode on what the driver
    # offers, and the plain program started once it has (tests/drivers/telnet_caller.py).
    files=""
    [ "${#our_files[@]}" -eq 0 ] || files=" payload.bin"
    (cd "$work/ours" && XFERHUB_PORT1=stdin,telnet exec timeout 60 socat -d -d TCP-LISTEN:0,bind=127.0.0.1 \
       "SYSTEM:exec $xferhub BAUD=115200 PORT=1 MODE=${direction^^} PROTOCOL=$protocol$files,nofork" \
       2>"$work/ours.log") &
    board=$!
    port=$(listening_port "$work/ours.log") || fail "socat did not listen"
    if [ "$kind" = telnet-client ]; then
      (cd "$work/far" && exec timeout 60 python3 "$here/telnet_caller.py" 127.0.0.1 "$port" -- "${far_program[@]}" \
         2>"$work/far.log") &
    else
      peer_options=()
      [ "$needs_terminal" = yes ] && peer_options+=(--pty)
      (cd "$work/far" && exec timeout 60 python3 "$here/telnet_peer.py" connect 127.0.0.1 "$port" \
         "${peer_options[@]}" -- "${far_program[@]}" 2>"$work/far.log") &
    fi
    far_pid=$!
    wait "$board" || status=$? ;;
  board-client | board-fd-client | board-peer)
    # The board agrees BINARY with its caller first, then runs xferhub on the call: the
    # caller's client has it in force and says nothing to the driver's offers.
    files=""
    [ "${#our_files[@]}" -eq 0 ] || files=" payload.bin"
    line=stdin,telnet board_options=()
    [ "$kind" = board-fd-client ] && line=fd:5,telnet board_options=(--fd 5)
    (cd "$work/ours" && exec timeout 60 python3 "$here/telnet_board.py" "$work/port" "${board_options[@]}" -- \
       env XFERHUB_PORT1=$line "$xferhub" BAUD=115200 PORT=1 MODE="${direction^^}" PROTOCOL="$protocol" \
       "${our_files[@]}" >"$work/ours.log" 2>&1) &
    board=$!
    for _ in $(seq 600); do [ -e "$work/port" ] && break; sleep 0.05; done
    [ -e "$work/port" ] || fail "the board did not listen"
    if [ "$kind" = board-peer ]; then
      (cd "$work/far" && exec timeout 60 python3 "$here/telnet_peer.py" connect 127.0.0.1 "$(cat "$work/port")" -- \
         "${far_program[@]}" 2>"$work/far.log") &
    else
      (cd "$work/far" && exec timeout 60 python3 "$here/telnet_caller.py" 127.0.0.1 "$(cat "$work/port")" -- \
         "${far_program[@]}" 2>"$work/far.log") &
    fi
    far_pid=$!
    wait "$board" || status=$? ;;
  *) fail "unknown kind $kind" ;;
esac

far_status=0
wait "$far_pid" || far_status=$?
far_pid=""
[ "$status" -eq 0 ] || fail "xferhub ended with $status"
[ "$far_status" -eq 0 ] || fail "the far end ended with $far_status"
if [ "$direction" = send ]; then received=$work/far/payload.bin; else received=$work/ours/payload.bin; fi
[ -e "$received" ] || fail "nothing arrived"
cmp "$work/payload.bin" "$received" || fail "payload.bin did not arrive as sent"
echo "ok: $kind $case"
