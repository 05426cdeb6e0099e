#!/usr/bin/env bash
# The drivers' own engines at memory speed: one xferhub sends a file, another receives it, over
# a pty pair (socat) and over tcp: on 127.0.0.1 (the receiver a board behind socat, its line
# stdin); and plain lrzsz on the same pty pair for the X/Y/ZMODEM family. For each: MB/s, and the
# CPU seconds per MB of the sending and the receiving end (xferhub with its shell, driver and
# program). The stop-and-wait engines also give their blocks per second (a block's round trip).
#   bash bench/engine-throughput.sh [BUILD_DIR] [CODES...]
# BUILD_DIR defaults to build/; CODES to YMG SEA MLI WXM PUN JMO lrzsz-zmodem lrzsz-1K.
# ENGINE_BENCH_MB (default 4) sets the size, ENGINE_BENCH_BAUD (default 4000000) the BAUD= given,
# ENGINE_BENCH_RUNS (default 1) the runs of each, all printed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
build=$(cd "$build" && pwd)
shift || true
codes=("$@")
[ ${#codes[@]} -gt 0 ] || codes=(YMG SEA MLI WXM PUN JMO lrzsz-zmodem lrzsz-1K)
[ -x "$build/xferhub" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }
mb=${ENGINE_BENCH_MB:-4} speed=${ENGINE_BENCH_BAUD:-4000000} runs=${ENGINE_BENCH_RUNS:-1}

source scripts/work-folder.sh
source scripts/line-pair.sh
cleanup_steps+=(close_line_pair)
board=""
stop_board() { [ -z "$board" ] || kill "$board" 2>/dev/null || true; }
cleanup_steps+=(stop_board)
mkdir -p "$work/one" "$work/two"
open_line_pair "$work" >/dev/null
pty1=$XFERHUB_PORT1 pty2=$XFERHUB_PORT2
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=60
unset COMSPEC
bytes=$((mb * 1048576))
head -c "$bytes" /dev/urandom >"$work/one/file.bin"
block_size() { case $1 in YMG | lrzsz-1K) echo 1024 ;; SEA | MLI | WXM) echo 128 ;; PUN) echo 255 ;; *) echo 0 ;; esac; }

# One transfer of CODE over KIND (pty or tcp); prints "STATUS SECONDS SEND_CPU RECEIVE_CPU".
transfer() {
  local code=$1 kind=$2 names=() send=0 receive=0 started ended port line
  rm -rf "$work/two" && mkdir -p "$work/two"
  rm -f "$work/send.cpu" "$work/receive.cpu" "$work/board.log"
  case $code in PUN | WXM | JMO) names=(file.bin) ;; esac
  local timing=(/usr/bin/time -f '%U %S')
  started=$(date +%s.%N)
  if [[ $code == lrzsz-* ]]; then
    local mode=()
    [ "$code" = lrzsz-1K ] && mode=(--ymodem) send_mode=(--ymodem --1k) || send_mode=()
    (cd "$work/two" && exec "${timing[@]}" -o "$work/receive.cpu" timeout 300 rz "${mode[@]}" <"$pty2" >"$pty2" 2>/dev/null) &
    board=$!
    (cd "$work/one" && exec "${timing[@]}" -o "$work/send.cpu" timeout 300 sz "${send_mode[@]}" file.bin <"$pty1" >"$pty1" 2>/dev/null) || send=$?
  else
    local receiver=("${timing[@]}" -o "$work/receive.cpu" timeout 300 "$build/xferhub" BAUD="$speed" PORT=2 MODE=R PROTOCOL="$code" "${names[@]}")
    if [ "$kind" = pty ]; then
      (cd "$work/two" && XFERHUB_PORT2=$pty2 exec "${receiver[@]}" </dev/null >/dev/null 2>&1) &
      board=$!
      line=$pty1
    else
      printf '%q ' "${receiver[@]}" >"$work/receive.sh"
      (cd "$work/two" && XFERHUB_PORT2=stdin exec timeout 300 socat -d -d TCP-LISTEN:0,bind=127.0.0.1 \
         "SYSTEM:exec bash $work/receive.sh 2>/dev/null,nofork" 2>"$work/board.log") &
      board=$!
      port=$(listening_port "$work/board.log") || return 1
      line=tcp:127.0.0.1:$port
    fi
    (cd "$work/one" && XFERHUB_PORT1=$line exec "${timing[@]}" -o "$work/send.cpu" timeout 300 "$build/xferhub" \
       BAUD="$speed" PORT=1 MODE=S PROTOCOL="$code" file.bin </dev/null >/dev/null 2>&1) || send=$?
  fi
  wait "$board" || receive=$?
  board=""
  ended=$(date +%s.%N)
  cmp -s "$work/one/file.bin" "$work/two/file.bin" || receive="$receive(differs)"
  cpu() { [ -s "$1" ] && echo "scale=3; ($(tail -1 "$1" | tr ' ' '+')) / $mb" | bc || echo "?"; }
  echo "$send/$receive $(echo "$ended - $started" | bc) $(cpu "$work/send.cpu") $(cpu "$work/receive.cpu")"
}

echo "$mb MB of random bytes, BAUD=$speed, both ends through xferhub (lrzsz-*: plain sz and rz):"
printf '%-13s %-4s %7s %8s %8s %11s %11s %12s\n' code line status seconds MB/s "send CPU/MB" "recv CPU/MB" blocks/second
for code in "${codes[@]}"; do
  for kind in pty tcp; do
    [[ $code == lrzsz-* && $kind == tcp ]] && continue
    for _ in $(seq "$runs"); do
      read -r status seconds send_cpu receive_cpu <<<"$(transfer "$code" "$kind")"
      size=$(block_size "$code")
      per="-"
      [ "$size" -gt 0 ] && per=$(echo "$bytes / $size / $seconds" | bc)
      printf '%-13s %-4s %7s %8.2f %8.2f %11s %11s %12s\n' "$code" "$kind" "$status" "$seconds" \
        "$(echo "$mb / $seconds" | bc -l)" "$send_cpu" "$receive_cpu" "$per"
    done
  done
done
