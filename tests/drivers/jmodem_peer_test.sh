#!/usr/bin/env bash
# JMODEM and Jmodem Batch receives against a sender of the tests' own that behaves as the one
# callers run (tests/drivers/jmodem_sender.py), over tcp:, through xferhub:
#   quick  the sender closes the line right after the last ACK: the receive ends at once with
#          status 0, the file whole, one R line in DSZLOG and no "lost the line";
#   late   the sender opens the line late and throws away the first NAK: the receiver's
#          repeated NAK starts it, before the sender's own 5 s timer.
#   jmodem_peer_test.sh XFERHUB DRIVERS_DIR JMO|JBA quick|late
set -euo pipefail
xferhub=$(realpath "$1") drivers=$(realpath "$2") protocol=$3 kind=$4
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/far_end.sh"
# Shorter than the receiver's old linger: a receive that waits on after the end is caught.
export PATH="$drivers:$PATH" XFERHUB_LINE_TIMEOUT=8
mkdir "$work/far" "$work/ours"
write_payload "$work/far/PAYLOAD.BIN"
form=single
[ "$protocol" = JMO ] || form=batch

python3 "$here/jmodem_sender.py" "$kind" "$form" "$work/far/PAYLOAD.BIN" "$work/port" "$work/far.log" &
far_pid=$!
while [ ! -s "$work/port" ]; do
  kill -0 "$far_pid" 2>/dev/null || fail "the far end did not start"
  sleep 0.05
done
names=()
[ "$protocol" != JMO ] || names=(PAYLOAD.BIN)
status=0
(cd "$work/ours" && XFERHUB_PORT1="tcp:127.0.0.1:$(cat "$work/port")" DSZLOG="$work/dsz.log" \
  exec timeout -k 5 120 "$xferhub" BAUD=115200 PORT=1 MODE=R PROTOCOL="$protocol" "${names[@]}") \
  </dev/null >"$work/run.log" 2>&1 || status=$?
wait "$far_pid" || fail "the far end ended with status $?"
far_pid=""

[ "$status" -eq 0 ] || fail "$protocol $kind: status $status"
cmp -s "$work/far/PAYLOAD.BIN" "$work/ours/PAYLOAD.BIN" || fail "$protocol $kind: the file differs"
! tr '\r' '\n' <"$work/run.log" | grep -q 'lost the line' || fail "$protocol $kind: lost the line"
[ "$(wc -l <"$work/dsz.log")" -eq 1 ] && grep -q '^R ' "$work/dsz.log" || fail "DSZLOG: $(cat "$work/dsz.log")"
if [ "$kind" = late ]; then
  grep -q "^start: the receiver's NAK" "$work/far.log" || fail "the sender started on $(grep start "$work/far.log")"
fi
echo "PASS: $protocol receive from a $kind sender"
