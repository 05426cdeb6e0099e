#!/usr/bin/env bash
# What the drivers cost beside plain lrzsz, ZMODEM over tcp on 127.0.0.1: one file of 64 MB and
# a batch of 1000 files of 1 KB, each sent plainly (sz and rz on the socket itself, socat's
# nofork) and through DSZ at both ends (the board's end on its standard streams, the caller's
# on tcp:), on the same kind of socket. Prints the wall time and the CPU time (user plus
# system, of each end with all it started), the median of 5 runs, and the ratios.
#   bash bench/zmodem-beside-lrzsz.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$(cd "${1:-build}" && pwd)
xferhub=$build/xferhub
[ -x "$xferhub" ] && [ -x "$build/drivers/DSZ" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }

source scripts/work-folder.sh
board=""
stop_board() { [ -z "$board" ] || kill "$board" 2>/dev/null || true; }
cleanup_steps+=(stop_board)
unset COMSPEC
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=20
mkdir "$work/big" "$work/many"
head -c $((64 * 1048576)) /dev/urandom >"$work/big/payload.bin"
for i in $(seq 1000); do head -c 1024 /dev/urandom >"$work/many/f$i.bin"; done

# One transfer of the files of folder $2 ("big" or "many") the way $1 says ("plain" or
# "drivers"); prints "WALL CPU" in seconds.
timed() {
  local way=$1 what=$2 port started ended
  rm -rf "$work/into" && mkdir "$work/into"
  local receive=(rz -q -y) send=(sz -q)
  if [ "$way" = drivers ]; then
    receive=(env XFERHUB_PORT2=stdin DSZ port 2 speed 115200 rz)
  fi
  (cd "$work/into" && exec /usr/bin/time -f '%U %S' -o "$work/board.time" socat -d -d TCP-LISTEN:0,bind=127.0.0.1 \
     "SYSTEM:exec ${receive[*]},nofork" 2>"$work/board.log") &
  board=$!
  port=$(listening_port "$work/board.log")
  local names
  names=$(cd "$work/$what" && ls)
  started=$(date +%s.%N)
  if [ "$way" = plain ]; then
    (cd "$work/$what" && exec /usr/bin/time -f '%U %S' -o "$work/caller.time" socat TCP:127.0.0.1:"$port" \
       "SYSTEM:exec ${send[*]} *,nofork" 2>/dev/null)
  else
    # shellcheck disable=SC2086
    (cd "$work/$what" && XFERHUB_PORT1=tcp:127.0.0.1:$port exec /usr/bin/time -f '%U %S' -o "$work/caller.time" \
       DSZ port 1 speed 115200 sz $names </dev/null >/dev/null 2>&1) || true
  fi
  wait "$board" || true
  board=""
  ended=$(date +%s.%N)
  [ "$(ls "$work/into" | wc -l)" -eq "$(ls "$work/$what" | wc -l)" ] || { echo "$way $what: not every file arrived" >&2; return 1; }
  echo "$ended - $started" | bc | tr '\n' ' '
  cat "$work/board.time" "$work/caller.time" | awk '{ cpu += $1 + $2 } END { print cpu }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-26s %9s %9s %9s %9s %8s %8s\n' transfer "plain s" "DSZ s" "plain cpu" "DSZ cpu" "time x" "cpu x"
for what in ${BENCH_ONLY:-big many}; do
  plain_wall=() plain_cpu=() driver_wall=() driver_cpu=()
  for _ in $(seq "${BENCH_RUNS:-5}"); do
    read -r wall cpu < <(timed plain "$what") || exit 1
    plain_wall+=("$wall") plain_cpu+=("$cpu")
    read -r wall cpu < <(timed drivers "$what") || exit 1
    driver_wall+=("$wall") driver_cpu+=("$cpu")
  done
  pw=$(printf '%s\n' "${plain_wall[@]}" | median) pc=$(printf '%s\n' "${plain_cpu[@]}" | median)
  dw=$(printf '%s\n' "${driver_wall[@]}" | median) dc=$(printf '%s\n' "${driver_cpu[@]}" | median)
  label="64 MB, one file"
  [ "$what" = big ] || label="1000 files of 1 KB"
  printf '%-26s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f\n' "$label" "$pw" "$dw" "$pc" "$dc" \
    "$(echo "$dw / $pw" | bc -l)" "$(echo "$dc / $pc" | bc -l)"
done
