#!/usr/bin/env bash
# ZMODEM file headers that sz never sends, from the tests' own sender (zmodem_sender.py) on one
# end of a pty pair, received by the built xferhub and DSZ on the other.
#   zmodem_test.sh XFERHUB DRIVERS_DIR CASE
# CASE: sizeless-whole (a batch whose headers carry no size, the last file empty, CRC-32),
# sizeless-crc16 (one such file with CRC-16 frames), sizeless-cut-off (the line hangs up
# mid-file: nothing is stored, and the log says so).
set -euo pipefail
xferhub=$1 drivers=$2 case=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/../../scripts/work-folder.sh"
source "$here/test_steps.sh"
log_lines=8
receiver_pid=""
stop_on_exit receiver_pid

unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20
mkdir "$work/far" "$work/ours"
open_line_pair "$work" || fail "socat made no pty pair"

head -c 300000 /dev/urandom >"$work/far/first.bin"
printf 'a small one' >"$work/far/second.txt"
: >"$work/far/empty.bin"

# xferhub receives on port 2 into ours, with its own DSZLOG; a hang is cut off.
(cd "$work/ours" && DSZLOG="$work/dsz.txt" exec timeout 120 "$xferhub" BAUD=115200 PORT=2 MODE=RECEIVE \
   PROTOCOL=ZMO </dev/null >"$work/receive.log" 2>&1) &
receiver_pid=$!
send() {
  sender_status=0
  (cd "$work/far" && exec timeout 100 python3 "$here/zmodem_sender.py" --line "$work/line1" --no-size "$@" \
     2>"$work/sender.log") || sender_status=$?
}
wait_for_receiver() {
  status=0
  wait "$receiver_pid" || status=$?
  receiver_pid=""
}

# DSZLOG as a board reads it (board_reads), without the speed: "LETTER BYTES NAME" per line.
dsz_reads() { board_reads "$work/dsz.txt" | cut -d ' ' -f 1,2,4-; }

case $case in
  sizeless-whole | sizeless-crc16)
    names=(first.bin second.txt empty.bin)
    options=()
    [ "$case" = sizeless-crc16 ] && names=(first.bin) options=(--crc16)
    send "${options[@]}" "${names[@]}"
    [ "$sender_status" -eq 0 ] || fail "the sender ended with $sender_status"
    wait_for_receiver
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
    grep -q "first.bin: 300000 bytes in [0-9.]* s, [0-9]* bytes/s, stored as first.bin" "$work/receive.log" ||
      fail "no summary line for first.bin" ;;

  sizeless-cut-off)
    send --cut-off-after 100000 first.bin second.txt
    [ "$sender_status" -eq 3 ] || fail "the sender ended with $sender_status instead of cutting off"
    close_line_pair  # the hang-up
    wait_for_receiver
    [ "$status" -eq 1 ] || fail "a receiver whose file was cut off ended with $status"
    [ -z "$(ls -A "$work/ours")" ] || fail "stored from a file cut off: $(ls -A "$work/ours")"
    read -r letter bytes name <<<"$(dsz_reads)"
    [[ $letter =~ ^[EL]$ ]] && [ "$bytes" -le 100000 ] && [ "$name" = first.bin ] ||
      fail "DSZLOG says $letter $bytes $name"
    [ "$(dsz_reads | wc -l)" -eq 1 ] || fail "DSZLOG has more than the one file: $(dsz_reads)" ;;

  *) fail "unknown case $case" ;;
esac
echo "ok: $case"
