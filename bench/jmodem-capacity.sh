#!/usr/bin/env bash
# JMODEM (JMO) and Jmodem Batch (JBA) on the tests' rate-limited null modem
# (tests/drivers/slow_line: B/10 bytes a second each way, 20 ms each way), one xferhub sending
# and another receiving: the seconds until both have ended, the share of the line, and the
# share of what the block sizes allow (each block's bytes on the line plus one round trip, and
# the handshake).
#   bash bench/jmodem-capacity.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$(cd "${1:-build}" && pwd)
slow_line=$build/tests/drivers/slow_line
[ -x "$build/xferhub" ] && [ -x "$slow_line" ] || { echo "build first" >&2; exit 1; }
source scripts/work-folder.sh
source bench/slow-line.sh
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=60
unset COMSPEC

# The bytes a transfer of SIZE puts on the line and its blocks: blocks of 512 data bytes,
# growing by 512 to 8192, six bytes each, and for a batch a header before and an empty one after.
line_bytes() {
  local size=$1 batch=$2 name=$3 block=512 bytes=0 blocks=0 left=$1
  while :; do
    local take=$((left < block ? left : block))
    bytes=$((bytes + take + 6)) blocks=$((blocks + 1)) left=$((left - take))
    [ "$left" -gt 0 ] || break
    block=$((block + 512 > 8192 ? 8192 : block + 512))
  done
  [ "$batch" = no ] || { bytes=$((bytes + 6 + ${#name} + 1 + ${#size} + 6)); blocks=$((blocks + 2)); }
  echo "$bytes $blocks"
}

printf '%-4s %7s %8s %7s %8s %8s %9s\n' code bit/s bytes status seconds "of line" "of ideal"
mkdir -p "$work/one"
for speed in 115200 1200; do
  size=$((speed == 115200 ? 262144 : 6144))
  head -c "$size" /dev/urandom >"$work/one/file.bin"
  for code in JMO JBA; do
    open_slow_line "$speed"
    rm -rf "$work/two" && mkdir "$work/two"
    names=()
    [ "$code" = JBA ] || names=(file.bin)
    started=$(date +%s.%N)
    send=0 receive=0
    (cd "$work/two" && exec "$build/xferhub" BAUD=$speed PORT=2 MODE=R PROTOCOL=$code "${names[@]}" >/dev/null 2>&1) &
    receiver=$!
    (cd "$work/one" && exec "$build/xferhub" BAUD=$speed PORT=1 MODE=S PROTOCOL=$code file.bin >/dev/null 2>&1) &
    sender=$!
    wait "$receiver" || receive=$?
    wait "$sender" || send=$?
    ended=$(date +%s.%N)
    cmp -s "$work/one/file.bin" "$work/two/file.bin" || receive="$receive(differs)"
    read -r bytes blocks <<<"$(line_bytes "$size" "$([ "$code" = JBA ] && echo yes || echo no)" file.bin)"
    seconds=$(echo "$ended - $started" | bc)
    ideal=$(echo "scale=4; ($bytes + 2) * 10 / $speed + ($blocks + 1) * 0.04 + 0.3" | bc)
    printf '%-4s %7s %8s %7s %8.1f %8.3f %9.3f\n' "$code" "$speed" "$size" "$send/$receive" "$seconds" \
      "$(echo "scale=4; $size * 10 / $speed / $seconds" | bc)" "$(echo "scale=4; $ideal / $seconds" | bc)"
  done
done
