#!/usr/bin/env bash
# Nothing but the protocol on the caller's line, no path of the board in a reply, one mode for
# every stored file.
#   quiet_line_test.sh XFERHUB DRIVERS_DIR CASE
# CASE:
#   pty-ymo-download pty-zmo-download pty-zmo-upload
#       a stand-in board (pty_board.py) runs DSZ on one pseudo-terminal for standard input,
#       output and error, without a shell, XFERHUB_PORT1=stdin; the caller is plain lrzsz over
#       TCP. The file arrives whole, the caller's stream holds no progress or summary text,
#       and the summary lines are in XFERHUB_MESSAGES.
#   pty-refused
#       the same board, a command line the driver refuses: status 2, nothing on the pty, the
#       line in XFERHUB_MESSAGES.
#   kermit-path
#       a kermit sender logs its packets: the receiving kermit's answer to the file header
#       names no part of the receiving folder.
#   modes-022 modes-077
#       ZMO, XMO, KER and YMG receives under the umask: each stored file is 0666 without the
#       umask's bits, whatever the sender's file had.
set -euo pipefail
xferhub=$1 drivers=$2 case=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/far_end.sh"

unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20

board_pid=""
stop_on_exit board_pid

# Starts the board in folder $1 on a driver's command line (the driver's name first, the
# command that xferhub builds); sets board_pid and port.
start_board() {
  local folder=$1; shift
  (cd "$folder" && XFERHUB_PORT1=stdin XFERHUB_MESSAGES="$work/messages.log" DSZLOG="$work/dszlog.log" \
     exec timeout 120 python3 "$here/pty_board.py" "$work/port" "$work/caller-stream.bin" -- "$drivers/$@" \
     2>"$work/board.log") &
  board_pid=$!
  for _ in $(seq 600); do [ -s "$work/port" ] && break; kill -0 "$board_pid" 2>/dev/null || break; sleep 0.05; done
  [ -s "$work/port" ] || fail "the board never listened"
  port=$(cat "$work/port")
}

# The caller: plain lrzsz in folder $1 over the board's connection.
run_caller() {
  local folder=$1; shift
  (cd "$folder" && timeout 60 socat "TCP:127.0.0.1:$port" "EXEC:$*" 2>"$work/caller.log") || caller_status=$?
}

# Sets status: how the board's program ended.
board_status() {
  status=0
  wait "$board_pid" || status=$?
  board_pid=""
}

# The caller's stream holds none of the drivers' text.
stream_is_protocol_only() {
  local stream=$work/caller-stream.bin
  [ -f "$stream" ] || fail "no caller stream recorded"
  for text in "bytes/s" "DSZ:" "PCKERMIT:" "stored as" "XFERHUB_PORT"; do
    if grep -aqF "$text" "$stream"; then fail "the caller received \"$text\""; fi
  done
}

case $case in
  pty-ymo-download|pty-zmo-download)
    mkdir "$work/board" "$work/caller"
    write_payload "$work/board/random300k.bin"
    sender="sb -y" caller=rb
    [ "$case" = pty-zmo-download ] && sender=sz caller=rz
    start_board "$work/board" DSZ port 1 speed 38400 $sender "$work/board/random300k.bin"
    caller_status=0
    run_caller "$work/caller" "$caller"
    board_status
    [ "$status" -eq 0 ] || fail "the board's DSZ ended with $status"
    [ "$caller_status" -eq 0 ] || fail "$caller ended with $caller_status"
    cmp "$work/board/random300k.bin" "$work/caller/random300k.bin" || fail "the download differs"
    stream_is_protocol_only
    grep -q "^DSZ: .*/random300k.bin: 307200 bytes in .*, sent$" "$work/messages.log" ||
      fail "no summary in the messages file: $(cat "$work/messages.log" 2>/dev/null)"
    ;;
  pty-zmo-upload)
    mkdir "$work/board" "$work/caller"
    write_payload "$work/caller/random300k.bin"
    start_board "$work/board" DSZ port 1 speed 38400 rz
    caller_status=0
    run_caller "$work/caller" sz random300k.bin
    board_status
    [ "$status" -eq 0 ] || fail "the board's DSZ ended with $status"
    [ "$caller_status" -eq 0 ] || fail "sz ended with $caller_status"
    cmp "$work/caller/random300k.bin" "$work/board/random300k.bin" || fail "the upload differs"
    stream_is_protocol_only
    grep -q "^DSZ: random300k.bin: 307200 bytes in .*, stored as random300k.bin$" "$work/messages.log" ||
      fail "no summary in the messages file: $(cat "$work/messages.log" 2>/dev/null)"
    ;;
  pty-refused)
    # A file that is not there: refused before the line is touched.
    mkdir "$work/board"
    start_board "$work/board" DSZ port 1 speed 38400 sz "$work/board/missing file"
    caller_status=0
    run_caller "$work/board" cat
    board_status
    [ "$status" -ne 0 ] || fail "a missing file was sent"
    stream_is_protocol_only
    grep -aq "missing file" "$work/caller-stream.bin" && fail "the caller saw the refusal"
    grep -q "^DSZ: .*missing file" "$work/messages.log" || fail "no refusal in the messages file"
    ;;
  kermit-path)
    open_line_pair "$work" || fail "socat made no pty pair"
    upload="$work/the board's upload folder"
    mkdir "$upload" "$work/caller"
    write_payload "$work/caller/random300k.bin"
    (cd "$upload" && exec timeout 60 "$xferhub" BAUD=115200 PORT=2 MODE=RECEIVE PROTOCOL=KER \
       </dev/null >"$work/receiver.log" 2>&1) & receiver=$!
    (cd "$work/caller" && timeout 60 kermit -Y -H -B -q -i -P -l "$work/line1" -C \
       "log packets $work/packets.txt, send random300k.bin, exit" >"$work/sender.log" 2>&1) ||
      fail "the kermit sender failed"
    receive_status=0
    wait "$receiver" || receive_status=$?
    [ "$receive_status" -eq 0 ] || fail "the receive ended with $receive_status"
    cmp "$work/caller/random300k.bin" "$upload/random300k.bin" || fail "the upload differs"
    # The sender's log: "s-01-..." its file header, "r-01-..." the receiver's answer to it.
    answer=$(grep -a '^r-01-' "$work/packets.txt" | head -1)
    [ -n "$answer" ] || fail "no answer to the file header in the sender's log"
    case $answer in *Y*random300k.bin*) ;; *) fail "the answer does not name the file: $answer" ;; esac
    case $answer in *"upload folder"*|*"$work"*|*/*|*xferhub*) fail "the answer names a folder: $answer" ;; esac
    ;;
  modes-022|modes-077)
    mask=${case#modes-}
    expected=$(printf '%o' $((0666 & ~8#$mask)))
    open_line_pair "$work" || fail "socat made no pty pair"
    for protocol in ZMO XMO KER YMG; do
      rm -rf "$work/one" "$work/two"; mkdir "$work/one" "$work/two"
      printf 'a file whose own mode is 0751\n' >"$work/one/moded.txt"
      chmod 0751 "$work/one/moded.txt"
      name=moded.txt
      [ "$protocol" = XMO ] && name=stored.txt
      args=()
      [ "$protocol" = XMO ] && args=(stored.txt)
      (cd "$work/two" && umask "$mask" && exec timeout 60 "$xferhub" BAUD=115200 PORT=2 MODE=RECEIVE \
         PROTOCOL=$protocol "${args[@]}" </dev/null >"$work/receive.log" 2>&1) & receiver=$!
      send_status=0
      (cd "$work/one" && exec timeout 60 "$xferhub" BAUD=115200 PORT=1 MODE=SEND PROTOCOL=$protocol moded.txt \
         </dev/null >"$work/send.log" 2>&1) || send_status=$?
      receive_status=0
      wait "$receiver" || receive_status=$?
      [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] ||
        fail "$protocol: send ended with $send_status, receive with $receive_status"
      mode=$(stat -c %a "$work/two/$name") || fail "$protocol: nothing stored"
      [ "$mode" = "$expected" ] || fail "$protocol under umask $mask stored mode $mode, not $expected"
    done
    ;;
  *) fail "unknown case $case" ;;
esac
echo "ok: $case"
