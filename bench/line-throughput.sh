#!/usr/bin/env bash
# ZMODEM throughput of the drivers over each kind of line on this machine: a socat pty pair,
# tcp: and telnet: on 127.0.0.1. Both ends run xferhub and DSZ; on tcp: and telnet: the
# receiving end is the board's side, with the connection as its standard input and output
# (XFERHUB_PORT2=stdin or stdin,telnet) from socat TCP-LISTEN ... EXEC:...,nofork.
#   bash bench/line-throughput.sh [BUILD_DIR]
# BUILD_DIR defaults to build/. 16 MB of random bytes, median of 3 runs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$(cd "${1:-build}" && pwd)
xferhub=$build/xferhub
[ -x "$xferhub" ] && [ -x "$build/drivers/DSZ" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }

source scripts/work-folder.sh
board=""
stop_board() { [ -z "$board" ] || kill "$board" 2>/dev/null || true; }
cleanup_steps+=(stop_board)
mkdir "$work/one" "$work/two"
open_line_pair "$work"
pty1=$XFERHUB_PORT1 pty2=$XFERHUB_PORT2

unset COMSPEC
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=20
size=$((16 * 1048576))
head -c "$size" /dev/urandom >"$work/one/payload.bin"
receive=("$xferhub" BAUD=115200 PORT=2 MODE=RECEIVE PROTOCOL=ZMO)

now() { date +%s.%N; }

# One transfer of one/payload.bin to two/ over the kind of line $1; prints the seconds taken.
timed_transfer() {
  local kind=$1 started send_status=0 receive_status=0 port=""
  rm -f "$work/two/payload.bin" "$work/board.log"
  started=$(now)
  case $kind in
    pty)
      (cd "$work/two" && XFERHUB_PORT2=$pty2 exec timeout 120 "${receive[@]}" </dev/null >/dev/null 2>&1) &
      board=$!
      line=$pty1 ;;
    tcp | telnet)
      local own=stdin
      [ "$kind" = telnet ] && own=stdin,telnet
      (cd "$work/two" && XFERHUB_PORT2=$own exec timeout 120 socat -d -d TCP-LISTEN:0,bind=127.0.0.1 \
         "SYSTEM:exec ${receive[*]},nofork" 2>"$work/board.log") &
      board=$!
      port=$(listening_port "$work/board.log") || return 1
      line=$kind:127.0.0.1:$port ;;
  esac
  (cd "$work/one" && XFERHUB_PORT1=$line exec timeout 120 "$xferhub" BAUD=115200 PORT=1 MODE=SEND PROTOCOL=ZMO \
     payload.bin </dev/null >/dev/null 2>&1) || send_status=$?
  wait "$board" || receive_status=$?
  board=""
  [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || return 1
  cmp -s "$work/one/payload.bin" "$work/two/payload.bin" || return 1
  echo "$(now) - $started" | bc
}

echo "ZMODEM, $size random bytes, both ends through xferhub and DSZ, median of 3 runs:"
printf '%-24s %14s %10s\n' line bytes/second seconds
for kind in pty tcp telnet; do
  times=()
  for _ in 1 2 3; do
    seconds=$(timed_transfer "$kind") || { echo "$kind: transfer failed" >&2; exit 1; }
    times+=("$seconds")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 2p)
  case $kind in
    pty) label="socat pty pair" ;;
    tcp) label="tcp: on 127.0.0.1" ;;
    telnet) label="telnet: on 127.0.0.1" ;;
  esac
  printf '%-24s %14.0f %10.2f\n' "$label" "$(echo "$size / $median" | bc -l)" "$median"
done
