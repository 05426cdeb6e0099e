#!/usr/bin/env bash
# A CompuServe B Plus download over a fresh pair of connected pseudo-terminals: the tests' own
# host (bplus_host, the host engine of protocols/bplus_host.h) on one end sends a file, and the
# built xferhub receives it with PROTOCOL=CIS (OZBEXT) on the other.
#   cis_download_test.sh XFERHUB DRIVERS_DIR BPLUS_HOST CASE [SLOW_LINE]
# CASE: download (the host speaks B Plus: the two settle their parameters with '+' packets),
# download-plain (a plain B host, which sends no '+' packet), slow-2400 (B Plus through the
# tests' rate-limited null modem at 2400 bit/s with 20 ms each way, both ends told the speed:
# a window of packets takes longer on the line than a fixed 10 s wait).
# The file arrives byte-identical under the host's name, both ends end with 0 and DSZLOG has
# its one R line.
set -euo pipefail
xferhub=$1 drivers=$2 host_program=$3 case=$4 slow_line=${5:-}

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
started_pids=()
stop_on_exit started_pids
line1=$work/line1 line2=$work/line2

host_options=() speed=115200 size=$((200 * 1024 + 77))
case $case in
  download) ;;
  download-plain) host_options=(--plain) ;;
  slow-2400) host_options=(--speed 2400) speed=2400 size=6000 ;;
  *) fail "unknown case $case" ;;
esac

mkdir "$work/host" "$work/two"
if [ "$speed" = 115200 ]; then
  open_line_pair "$work" || fail "socat made no pty pair"
else
  "$slow_line" "$work/slow1" "$work/slow2" $((speed / 10)) 20 2>"$work/slow-line.log" &
  started_pids+=($!)
  for _ in $(seq 300); do [ -L "$work/slow1" ] && [ -L "$work/slow2" ] && break; sleep 0.1; done
  [ -L "$work/slow2" ] || fail "no slow line"
  line1=$work/slow1 line2=$work/slow2
  export XFERHUB_PORT2=$line2
fi
unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20

# Every byte the packets quote (ETX, DLE, XON, XOFF, NAK and their high twins) comes often.
python3 -c '
import os, sys
data = bytearray(os.urandom(int(sys.argv[1])))
data[3::7] = bytes([0x03, 0x05, 0x10, 0x11, 0x13, 0x15, 0x83, 0x90, 0x91, 0x93] * len(data))[:len(data[3::7])]
sys.stdout.buffer.write(data)' "$size" >"$work/host/DOWNLOAD.BIN"

(cd "$work/two" && DSZLOG="$work/dsz.log" exec timeout 90 "$xferhub" BAUD="$speed" PORT=2 MODE=R PROTOCOL=CIS \
   </dev/null >"$work/two-RECEIVE.log" 2>&1) &
receiver=$!
started_pids+=("$receiver")
(cd "$work/host" && exec timeout 90 "$host_program" "${host_options[@]}" DOWNLOAD.BIN <"$line1" >"$line1" \
   2>"$work/host.log") &
host=$!
started_pids+=("$host")

receive_status=0 host_status=0
wait "$host" || host_status=$?
[ "$host_status" -eq 0 ] || fail "the host ended with $host_status"
wait "$receiver" || receive_status=$?
[ "$receive_status" -eq 0 ] || fail "xferhub RECEIVE ended with $receive_status"
[ "$(ls -A "$work/two")" = DOWNLOAD.BIN ] || fail "arrived as: $(ls -A "$work/two")"
cmp "$work/host/DOWNLOAD.BIN" "$work/two/DOWNLOAD.BIN" || fail "DOWNLOAD.BIN did not arrive as sent"

# As a board reads it: the letter, the bytes, the name last but one.
[ "$(wc -l <"$work/dsz.log")" -eq 1 ] || fail "DSZLOG: $(cat "$work/dsz.log")"
read -r -a fields <"$work/dsz.log"
size=$(stat -c %s "$work/host/DOWNLOAD.BIN")
[ "${fields[0]}" = R ] && [ "${fields[1]}" = "$size" ] && [[ ${fields[-2]} == *DOWNLOAD.BIN ]] ||
  fail "DSZLOG: $(cat "$work/dsz.log")"
echo "ok: CIS $case: $(cat "$work/dsz.log")"
