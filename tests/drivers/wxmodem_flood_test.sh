#!/usr/bin/env bash
# WXMODEM -s against a far end that floods the line with random bytes, at 2000 bytes a second
# and as fast as the line goes, with and without the receiver's W first, over tcp:: the sender
# ends by itself, with status 1, an E or L line for the file in DSZLOG and no S line. Random
# bytes hold ACKs with every number; none of them may pass for the receiver's answers.
#   wxmodem_flood_test.sh DRIVERS_DIR
set -euo pipefail
drivers=$(realpath "$1")
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/far_end.sh"
export XFERHUB_LINE_TIMEOUT=5
mkdir "$work/files"
# row SIZE RATE SEED [START]: a file of SIZE bytes
row() {
  local size=$1; shift
  head -c "$size" /dev/urandom >"$work/files/A.ZIP"
  rm -f "$work/port" "$work/dsz.log"
  python3 "$here/random_flood.py" "$1" "$2" "$work/port" ${3:+"$3"} &
  far_pid=$!
  while [ ! -s "$work/port" ]; do
    kill -0 "$far_pid" 2>/dev/null || fail "the far end did not start"
    sleep 0.05
  done
  local status=0
  # The bound here only keeps a held sender from holding the test: the outcome is what counts.
  (cd "$work/files" && XFERHUB_PORT1="tcp:127.0.0.1:$(cat "$work/port")" DSZLOG="$work/dsz.log" \
    exec timeout -k 5 $((XFERHUB_LINE_TIMEOUT * 6)) "$drivers/WXMODEM" -s -b 9600 -l COM1 -p y -f A.ZIP) \
    </dev/null >"$work/run.log" 2>&1 || status=$?
  kill "$far_pid" 2>/dev/null || true
  wait "$far_pid" 2>/dev/null || true
  far_pid=""
  local what="$size bytes, a flood at $1 B/s (seed $2${3:+, after $3})"
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$what held the sender"
  [ "$status" -eq 1 ] || fail "$what: status $status: $(tail -n 1 "$work/run.log")"
  [ -f "$work/dsz.log" ] || fail "$what: no DSZLOG"
  grep -q '^[EL] .*A\.ZIP' "$work/dsz.log" || fail "$what: no E or L line: $(cat "$work/dsz.log")"
  ! grep -q '^S ' "$work/dsz.log" || fail "$what: an S line: $(cat "$work/dsz.log")"
}

for size in 0 100 40000; do
  for seed in 1 2; do
    row "$size" 2000 "$seed"
    row "$size" 2000 "$seed" 57
    row "$size" full "$seed"
    row "$size" full "$seed" 57
  done
done
echo "every flood ended the sender without the file called sent"
