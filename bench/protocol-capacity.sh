#!/usr/bin/env bash
# The share of a slow line's capacity that each protocol moves, as users run it: one xferhub
# sends a file, another receives it, through the tests' rate-limited null modem
# (tests/drivers/slow_line: B/10 bytes a second each way, 20 ms each way), and, for the
# drivers' own engines, the CPU the two ends spend per MB on a pty pair at memory speed.
#   bash bench/protocol-capacity.sh [BUILD_DIR] [CODES...]
# BUILD_DIR defaults to build/; CODES to every code served on Linux. "lrzsz-1K" is plain
# sz --ymodem --1k to rz --ymodem on the same line, the YMODEM that YMG used to be. The time is
# until the receiver ends; a sender still waiting 5 s later is stopped (plain sz may wait on).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
build=$(cd "$build" && pwd)
shift || true
codes=("$@")
[ ${#codes[@]} -gt 0 ] || codes=(XMC ZMO YMO lrzsz-1K YMG KER PUN SEA WXM JMO JBA MLI)
slow_line=$build/tests/drivers/slow_line
[ -x "$build/xferhub" ] && [ -x "$slow_line" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }

source scripts/work-folder.sh
source bench/slow-line.sh
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=60
unset COMSPEC

# Sends FILE with CODE from folder one to folder two over line1/line2 (or the pty pair);
# prints "SEND_STATUS RECEIVE_STATUS SECONDS".
transfer() {
  local code=$1 file=$2 send=0 receive=0 started receiver names=()
  rm -rf "$work/two" && mkdir -p "$work/two"
  case $code in XMO | XMC | XM1 | PUN | WXM | JMO) names=("$file") ;; esac
  started=$(date +%s.%N)
  if [ "$code" = lrzsz-1K ]; then
    (cd "$work/two" && exec timeout 300 rz --ymodem <"$XFERHUB_PORT2" >"$XFERHUB_PORT2" 2>/dev/null) & receiver=$!
    (cd "$work/one" && exec timeout 300 sz --ymodem --1k "$file" <"$XFERHUB_PORT1" >"$XFERHUB_PORT1" 2>/dev/null) &
  else
    (cd "$work/two" && exec "$build/xferhub" BAUD="$speed" PORT=2 MODE=R PROTOCOL="$code" "${names[@]}" \
       >/dev/null 2>&1) & receiver=$!
    (cd "$work/one" && exec "$build/xferhub" BAUD="$speed" PORT=1 MODE=S PROTOCOL="$code" "$file" \
       >/dev/null 2>&1) &
  fi
  local sender=$!
  # The time is the receiver's: the file is there when it ends (plain sz may linger after it).
  wait "$receiver" || receive=$?
  local ended
  ended=$(date +%s.%N)
  for _ in $(seq 50); do kill -0 "$sender" 2>/dev/null || break; sleep 0.1; done
  kill "$sender" 2>/dev/null || true  # a sender still waiting 5 s after its receiver ended
  wait "$sender" || send=$?
  cmp -s "$work/one/$file" "$work/two/$file" || [ "$code" = WXM ] || [ "$code" = XMC ] || receive="$receive(differs)"
  echo "$send $receive $(echo "$ended - $started" | bc)"
}

mkdir -p "$work/one"
printf '%-9s %7s %8s %7s %8s %9s\n' code bit/s bytes status seconds capacity
for speed in 115200 2400; do
  bytes=$((speed == 115200 ? 262144 : 8192))
  head -c "$bytes" /dev/urandom >"$work/one/file.bin"
  for code in "${codes[@]}"; do
    open_slow_line "$speed"
    read -r send receive seconds <<<"$(transfer "$code" file.bin)"
    share=$(echo "scale=3; $bytes / $seconds / ($speed / 10)" | bc)
    printf '%-9s %7s %8s %7s %8.1f %9s\n' "$code" "$speed" "$bytes" "$send/$receive" "$seconds" "$share"
  done
done
stop_slow_line

# CPU per MB at memory speed (a MB over a pty pair), both ends together, for the drivers' own
# engines.
open_line_pair "$work" >/dev/null
speed=4000000  # the engines that pace themselves to BAUD= then run at the pty's speed
head -c 1048576 /dev/urandom >"$work/one/file.bin"
printf '\n%-9s %14s\n' code "CPU s per MB"
for code in YMG PUN SEA WXM JMO JBA MLI; do
  [ -x "$build/drivers/$(case $code in YMG) echo DSZ ;; PUN) echo PUNTER ;; SEA) echo CLINK ;; WXM) echo WXMODEM ;;
      JMO) echo JMODEM ;; JBA) echo SUPERK ;; MLI) echo MLINK ;; esac)" ] || continue
  TIMEFORMAT='%U %S'
  cpu=$( { time transfer "$code" file.bin >/dev/null; } 2>&1 | tail -1)
  printf '%-9s %14s\n' "$code" "$(echo "scale=3; $(echo "$cpu" | tr ' ' '+')" | bc)"
done
