#!/usr/bin/env bash
# ZMODEM that lrzsz never speaks, on one end of a pty pair, against the built xferhub and DSZ on
# the other: file headers that sz never sends, from the tests' own sender (zmodem_sender.py),
# and a receiver that gives up on a file in the middle of its data, as rz never does, from the
# tests' own receiver (zmodem_receiver.py).
#   zmodem_test.sh XFERHUB DRIVERS_DIR CASE
# CASE: sizeless-whole (a batch whose headers carry no size, the last file empty, CRC-32),
# sizeless-crc16 (one such file with CRC-16 frames), sizeless-cut-off (the line hangs up
# mid-file: nothing is stored, and the log says so); skipped-mid-file, ready-mid-file (the
# receiver says ZSKIP or ZRINIT 100000 bytes into the first file, then takes the second: the
# first is not sent whole, however sz goes on).
set -euo pipefail
xferhub=$1 drivers=$2 case=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/../../scripts/work-folder.sh"
source "$here/test_steps.sh"
log_lines=8
xferhub_pid=""
stop_on_exit xferhub_pid

unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20
mkdir "$work/far" "$work/ours"
open_line_pair "$work" || fail "socat made no pty pair"

head -c 300000 /dev/urandom >"$work/far/first.bin"
printf 'a small one' >"$work/far/second.txt"
: >"$work/far/empty.bin"

# xferhub receives (or sends) on port 2 in ours, with its own DSZLOG; a hang is cut off.
start_xferhub() {
  (cd "$work/ours" && DSZLOG="$work/dsz.txt" exec timeout 120 "$xferhub" BAUD=115200 PORT=2 "$@" PROTOCOL=ZMO \
     </dev/null >"$work/xferhub.log" 2>&1) &
  xferhub_pid=$!
}
send() {
  sender_status=0
  (cd "$work/far" && exec timeout 100 python3 "$here/zmodem_sender.py" --line "$work/line1" --no-size "$@" \
     2>"$work/sender.log") || sender_status=$?
}
wait_for_xferhub() {
  status=0
  wait "$xferhub_pid" || status=$?
  xferhub_pid=""
}

# DSZLOG as a board reads it (board_reads), without the speed: "LETTER BYTES NAME" per line.
dsz_reads() { board_reads "$work/dsz.txt" | cut -d ' ' -f 1,2,4-; }

case $case in
  sizeless-*) start_xferhub MODE=RECEIVE ;;
esac
case $case in
  sizeless-whole | sizeless-crc16)
    names=(first.bin second.txt empty.bin)
    options=()
    [ "$case" = sizeless-crc16 ] && names=(first.bin) options=(--crc16)
    send "${options[@]}" "${names[@]}"
    [ "$sender_status" -eq 0 ] || fail "the sender ended with $sender_status"
    wait_for_xferhub
    [ "$status" -eq 0 ] || fail "the receiver ended with $status"
    expected=""
    for name in "${names[@]}"; do
      cmp "$work/far/$name" "$work/ours/$name" || fail "$name did not arrive identical"
      expected+="Z $(stat -c %s "$work/far/$name") $name"$'\n'
    done
    [ "$(dsz_reads)" = "${expected%$'\n'}" ] || fail "DSZLOG reads
$(dsz_reads)
instead of
${expected%$'\n'}"
    grep -q "first.bin: 300000 bytes in [0-9.]* s, [0-9]* bytes/s, stored as first.bin" "$work/xferhub.log" ||
      fail "no summary line for first.bin" ;;

  sizeless-cut-off)
    send --cut-off-after 100000 first.bin second.txt
    [ "$sender_status" -eq 3 ] || fail "the sender ended with $sender_status instead of cutting off"
    close_line_pair  # the hang-up
    wait_for_xferhub
    [ "$status" -eq 1 ] || fail "a receiver whose file was cut off ended with $status"
    [ -z "$(ls -A "$work/ours")" ] || fail "stored from a file cut off: $(ls -A "$work/ours")"
    read -r letter bytes name <<<"$(dsz_reads)"
    [[ $letter =~ ^[EL]$ ]] && [ "$bytes" -le 100000 ] && [ "$name" = first.bin ] ||
      fail "DSZLOG says $letter $bytes $name"
    [ "$(dsz_reads | wc -l)" -eq 1 ] || fail "DSZLOG has more than the one file: $(dsz_reads)" ;;

  skipped-mid-file | ready-mid-file)
    cp "$work/far/first.bin" "$work/far/second.txt" "$work/ours/"
    rm "$work/far/"*
    start_xferhub MODE=SEND first.bin second.txt
    stop_with=ZSKIP
    [ "$case" = skipped-mid-file ] || stop_with=ZRINIT
    far_status=0
    (cd "$work/far" && exec timeout 100 python3 "$here/zmodem_receiver.py" --line "$work/line1" \
       --stop-with "$stop_with" --after 100000 >"$work/headers.txt" 2>"$work/far.log") || far_status=$?
    [ "$far_status" -eq 0 ] || fail "the far end ended with $far_status"
    [ "$(cat "$work/headers.txt")" = $'first.bin 300000\nsecond.txt 11' ] ||
      fail "the far end saw the headers $(cat "$work/headers.txt")"
    cmp "$work/ours/second.txt" "$work/far/second.txt" || fail "the file after the one given up on did not arrive"
    wait_for_xferhub
    [ "$status" -eq 1 ] || fail "a send whose first file the receiver gave up on ended with $status"
    read -r letter bytes name <<<"$(dsz_reads | head -1)"
    [ "$letter" != z ] && [ "$bytes" -lt 300000 ] && [ "$name" = first.bin ] ||
      fail "DSZLOG says $letter $bytes $name for the file given up on"
    grep -q "first.bin: [0-9]* bytes in .*, failed: refused by the receiver" "$work/xferhub.log" ||
      fail "no summary of the refused file" ;;

  *) fail "unknown case $case" ;;
esac
echo "ok: $case"
