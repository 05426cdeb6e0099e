#!/usr/bin/env bash
# Transfer throughput of the Linux drivers over a pair of connected pseudo-terminals, both
# ends through xferhub, and XMODEM reliability as runs in a row.
#   bash bench/transfer-throughput.sh [BUILD_DIR] [--direct]
# BUILD_DIR defaults to build/. --direct also runs lrzsz's sx/rx straight on the ptys, without
# the drivers, to show the lost last ACK that the drivers prevent.
# A pseudo-terminal moves bytes at memory speed whatever BAUD= says: the figures are the
# protocols' and programs' own overhead, not a line's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=build direct=no
for argument in "$@"; do
  case $argument in --direct) direct=yes ;; *) build=$argument ;; esac
done
build=$(cd "$build" && pwd)
xferhub=$build/xferhub
[ -x "$xferhub" ] && [ -x "$build/drivers/DSZ" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }

source scripts/line-pair.sh
work=$(mktemp -d)
cleanup() {
  close_line_pair
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/one" "$work/two"
open_line_pair "$work"

unset COMSPEC
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=20

now() { date +%s.%N; }

# One transfer of one/$2 to two/ with protocol $1; prints the seconds taken, or fails.
timed_transfer() {
  local protocol=$1 name=$2 receive_names=()
  case $protocol in XM?) receive_names=("$name") ;; esac
  rm -f "$work/two/$name"
  local started receive_status=0 send_status=0
  started=$(now)
  (cd "$work/two" && timeout 120 "$xferhub" BAUD=115200 PORT=2 MODE=RECEIVE PROTOCOL="$protocol" "${receive_names[@]}" \
     </dev/null >/dev/null 2>&1) & local receiver=$!
  (cd "$work/one" && timeout 120 "$xferhub" BAUD=115200 PORT=1 MODE=SEND PROTOCOL="$protocol" "$name" \
     </dev/null >/dev/null 2>&1) || send_status=$?
  wait "$receiver" || receive_status=$?
  [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || return 1
  cmp -s -n "$(stat -c %s "$work/one/$name")" "$work/one/$name" "$work/two/$name" || return 1
  echo "$(now) - $started" | bc
}

size=$((4 * 1048576))
head -c "$size" /dev/urandom >"$work/one/payload.bin"
echo "throughput, $size random bytes, BAUD=115200 on a socat pty pair, median of 3 runs:"
printf '%-5s %-8s %14s %10s\n' code program bytes/second seconds
for protocol in ZMO YMO YMG XMO XMC XM1 KER; do
  program=lrzsz; [ "$protocol" = KER ] && program=kermit
  times=()
  for _ in 1 2 3; do
    seconds=$(timed_transfer "$protocol" payload.bin) || { echo "$protocol: transfer failed" >&2; exit 1; }
    times+=("$seconds")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n 2p)
  printf '%-5s %-8s %14.0f %10.2f\n' "$protocol" "$program" "$(echo "$size / $median" | bc -l)" "$median"
done

echo
runs=20
head -c 204800 /dev/urandom >"$work/one/xmodem.bin"
echo "XMODEM through the drivers, $runs runs in a row each, 200 KB:"
for protocol in XMO XMC XM1; do
  ok=0
  for _ in $(seq "$runs"); do timed_transfer "$protocol" xmodem.bin >/dev/null && ok=$((ok + 1)); done
  echo "$protocol: $ok of $runs succeeded"
done

if [ "$direct" = yes ]; then
  echo
  echo "lrzsz sx and rx -c straight on the ptys, no drivers, 10 runs, a hang cut off after 10 s:"
  ok=0
  for _ in $(seq 10); do
    rm -f "$work/two/xmodem.bin"
    (cd "$work/two" && timeout 10 rx -c xmodem.bin <"$work/line2" >"$work/line2" 2>/dev/null) & receiver=$!
    sent=0
    (cd "$work/one" && timeout 10 sx xmodem.bin <"$work/line1" >"$work/line1" 2>/dev/null) && sent=1
    wait "$receiver" || true
    ok=$((ok + sent))
  done
  echo "sx ended on its own in $ok of 10 runs"
fi
