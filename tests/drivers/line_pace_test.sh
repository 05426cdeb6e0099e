#!/usr/bin/env bash
# The line sets the pace, not BAUD=: a 32 KB send by one of the drivers' own streaming or
# windowed engines with BAUD=300 at both ends over tcp: on 127.0.0.1, to a second xferhub behind
# a board (its line its standard input and output), arrives whole with a line timeout of 20 s.
# A sender paced to 300 bit/s would take some 1100 s, and its receiver would hear nothing for
# longer than the timeout between blocks.
#   line_pace_test.sh XFERHUB DRIVERS_DIR CODE     (CODE: YMG, SEA or MLI)
set -euo pipefail
xferhub=$1 drivers=$2 code=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/work-folder.sh"

board=""
stop_on_exit board
unset COMSPEC
export PATH="$drivers:$PATH" XFERHUB_LINE_TIMEOUT=20
mkdir "$work/one" "$work/two"
head -c 32768 /dev/urandom >"$work/one/file.bin"

# The bound below only keeps a broken run from hanging the suite; nothing is timed.
(cd "$work/two" && XFERHUB_PORT2=stdin exec timeout 300 socat -d -d TCP-LISTEN:0,bind=127.0.0.1 \
   "SYSTEM:exec $xferhub BAUD=300 PORT=2 MODE=R PROTOCOL=$code 2>$work/receiver.log,nofork" 2>"$work/board.log") &
board=$!
port=$(listening_port "$work/board.log") || fail "socat did not listen"
send_status=0 receive_status=0
(cd "$work/one" && XFERHUB_PORT1=tcp:127.0.0.1:$port exec timeout 300 "$xferhub" BAUD=300 PORT=1 MODE=S \
   PROTOCOL="$code" file.bin >"$work/sender.log" 2>&1) || send_status=$?
wait "$board" || receive_status=$?
board=""
[ "$send_status" -eq 0 ] || fail "the sender ended with $send_status"
[ "$receive_status" -eq 0 ] || fail "the receiver ended with $receive_status"
cmp -s "$work/one/file.bin" "$work/two/file.bin" || fail "the file differs"
echo "PASS: $code, 32 KB at BAUD=300 over tcp: with a 20 s line timeout"
