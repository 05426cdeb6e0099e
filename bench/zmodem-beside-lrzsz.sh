#!/usr/bin/env bash
# What the drivers cost beside plain lrzsz, ZMODEM over tcp on 127.0.0.1: one file of 64 MB and
# a batch of 1000 files of 1 KB, each sent three ways on the same kind of socket:
#   plain    sz and rz on the socket itself (socat's nofork), as a board runs them; each small
#            answer waits on the far end's delayed ACK, so a batch is slow for the line's sake
#   nodelay  the same with TCP_NODELAY at both ends: the fair baseline for a batch
#   DSZ      through DSZ at both ends (the board's end on its standard streams, the caller's on
#            tcp:, which sets TCP_NODELAY itself)
# Prints the median of 5 runs (BENCH_RUNS) of the wall time and of the CPU time (user plus
# system) of each process: sz and rz, and each driver without its program; then the ratios of
# DSZ to nodelay (and to plain). With BENCH_SYSCALLS=1 (perf needed) one more run each gives
# the system calls per MB (one file) or per file (the batch) of each process.
#   bash bench/zmodem-beside-lrzsz.sh [BUILD_DIR]
#   BENCH_ONLY="big" BENCH_WAYS="nodelay DSZ" BENCH_RUNS=5 BENCH_SYSCALLS=1
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=$(cd "${1:-build}" && pwd)
[ -x "$build/drivers/DSZ" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }
sz_path=$(command -v sz) rz_path=$(command -v rz)

source scripts/work-folder.sh
board=""
stop_board() { [ -z "$board" ] || kill "$board" 2>/dev/null || true; }
cleanup_steps+=(stop_board)
unset COMSPEC
# sz and rz are found through wrappers that time them (and count their system calls) apart
# from what runs them; the wrappers hand every descriptor on unchanged.
mkdir "$work/wrap" "$work/big" "$work/many" "$work/times"
for program in sz rz; do
  real=$sz_path
  [ "$program" = sz ] || real=$rz_path
  cat >"$work/wrap/$program" <<EOF
#!/bin/sh
if [ -n "\${BENCH_COUNT:-}" ]; then
  exec perf stat -x, -e raw_syscalls:sys_enter -o "$work/times/$program.calls" -- $real "\$@"
fi
exec /usr/bin/time -f '%U %S' -o "$work/times/$program.time" $real "\$@"
EOF
  chmod +x "$work/wrap/$program"
done
export PATH="$work/wrap:$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=20
head -c $((64 * 1048576)) /dev/urandom >"$work/big/payload.bin"
for i in $(seq 1000); do head -c 1024 /dev/urandom >"$work/many/f$i.bin"; done

# The CPU seconds (or, counting, the system calls) of a whole end, of what `wrap` ran: $1 the
# end's file, $2 the program's.
figure() {
  if [ -n "${BENCH_COUNT:-}" ]; then awk -F, 'NR == FNR && $3 ~ /sys_enter/ { n = $1 } END { print n + 0 }' "$1"
  else awk '{ print $1 + $2 }' "$1"; fi
}

# One transfer of the files of folder $2 ("big" or "many") the way $1 says; prints "WALL SZ
# CALLER-DRIVER RZ BOARD-DRIVER", the drivers' figures 0 for plain ways.
timed() {
  local way=$1 what=$2 port started ended measure
  measure=(/usr/bin/time -f '%U %S' -o)
  [ -z "${BENCH_COUNT:-}" ] || measure=(perf stat -x, -e raw_syscalls:sys_enter -o)
  rm -rf "$work/into" "$work/times"/* && mkdir "$work/into"
  local receive=(rz -q -y) send=(sz -q) listen=TCP-LISTEN:0,bind=127.0.0.1 connect=TCP:127.0.0.1
  [ "$way" = plain ] || listen=$listen,nodelay connect=CONNECT,nodelay
  [ "$way" != DSZ ] || { listen=TCP-LISTEN:0,bind=127.0.0.1 receive=(env XFERHUB_PORT2=stdin DSZ port 2 speed 115200 rz); }
  (cd "$work/into" && exec "${measure[@]}" "$work/board.end" socat -d -d "$listen" \
     "SYSTEM:exec ${receive[*]},nofork" 2>"$work/board.log") &
  board=$!
  port=$(listening_port "$work/board.log")
  [ "$connect" != CONNECT,nodelay ] || connect=TCP:127.0.0.1:$port,nodelay
  [ "$connect" != TCP:127.0.0.1 ] || connect=TCP:127.0.0.1:$port
  local names
  names=$(cd "$work/$what" && ls)
  started=$(date +%s.%N)
  if [ "$way" != DSZ ]; then
    (cd "$work/$what" && exec "${measure[@]}" "$work/caller.end" socat "$connect" \
       "SYSTEM:exec ${send[*]} *,nofork" 2>/dev/null)
  else
    # shellcheck disable=SC2086
    (cd "$work/$what" && XFERHUB_PORT1=tcp:127.0.0.1:$port exec "${measure[@]}" "$work/caller.end" \
       DSZ port 1 speed 115200 sz $names </dev/null >/dev/null 2>&1) || true
  fi
  wait "$board" || true
  board=""
  ended=$(date +%s.%N)
  [ "$(ls "$work/into" | wc -l)" -eq "$(ls "$work/$what" | wc -l)" ] || { echo "$way $what: not every file arrived" >&2; return 1; }
  local suffix=time
  [ -z "${BENCH_COUNT:-}" ] || suffix=calls
  local sz rz caller board_end
  sz=$(figure "$work/times/sz.$suffix") rz=$(figure "$work/times/rz.$suffix")
  caller=$(figure "$work/caller.end") board_end=$(figure "$work/board.end")
  if [ "$way" = DSZ ]; then
    echo "$(echo "$ended - $started" | bc) $sz $(echo "$caller - $sz" | bc) $rz $(echo "$board_end - $rz" | bc)"
  else
    echo "$(echo "$ended - $started" | bc) $caller 0 $board_end 0"
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ways=(${BENCH_WAYS:-plain nodelay DSZ})
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for what in ${BENCH_ONLY:-big many}; do
  label="64 MB, one file" unit=MB per=64
  [ "$what" = big ] || label="1000 files of 1 KB" unit=file per=1000
  echo "$label: medians of ${BENCH_RUNS:-5}; seconds, CPU seconds of each process"
  printf '  %-8s %7s %7s %7s %7s %7s %7s\n' way wall sz "DSZ(sz)" rz "DSZ(rz)" "all cpu"
  declare -A wall=() cpu=()
  for way in "${ways[@]}"; do
    figures=()
    for _ in $(seq "${BENCH_RUNS:-5}"); do figures+=("$(timed "$way" "$what")") || exit 1; done
    row=()
    for column in 1 2 3 4 5; do row+=("$(printf '%s\n' "${figures[@]}" | cut -d' ' -f$column | median)"); done
    all=$(printf '%s\n' "${figures[@]}" | awk '{ print $2 + $3 + $4 + $5 }' | median)
    wall[$way]=${row[0]} cpu[$way]=$all
    printf '  %-8s %7.2f %7.3f %7.3f %7.3f %7.3f %7.3f' "$way" "${row[@]}" "$all"
    # A batch's wall time over its files: what each file costs, handshakes and all.
    [ "$what" = big ] || printf '   %.3f ms a file' "$(echo "${row[0]} * 1000 / $per" | bc -l)"
    echo
  done
  for base in nodelay plain; do
    [ -n "${wall[DSZ]:-}" ] && [ -n "${wall[$base]:-}" ] || continue
    printf '  DSZ beside %-8s time x %.2f, cpu x %.2f\n' "$base:" "$(echo "${wall[DSZ]} / ${wall[$base]}" | bc -l)" \
      "$(echo "${cpu[DSZ]} / ${cpu[$base]}" | bc -l)"
  done
  if [ -n "${BENCH_SYSCALLS:-}" ] && command -v perf >/dev/null; then
    printf '  system calls per %s (one run):\n' "$unit"
    for way in "${ways[@]}"; do
      read -r _ sz caller rz board_end < <(BENCH_COUNT=1 timed "$way" "$what")
      printf '  %-8s %7s %7.0f %7.0f %7.0f %7.0f\n' "$way" "" "$(echo "$sz / $per" | bc -l)" \
        "$(echo "$caller / $per" | bc -l)" "$(echo "$rz / $per" | bc -l)" "$(echo "$board_end / $per" | bc -l)"
    done
  fi
  unset wall cpu
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
