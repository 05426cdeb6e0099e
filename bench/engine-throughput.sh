#!/usr/bin/env bash
# The drivers' own engines at memory speed: one xferhub sends a file, another receives it, over
# a pty pair (socat) and over tcp: on 127.0.0.1 (the receiver a board behind socat, its line
# stdin: socat hands it the connection itself); beside plain lrzsz on the same lines for the
# X/Y/ZMODEM family. CIS is the tests' CompuServe host (bplus_host) sending to xferhub
# PROTOCOL=CIS. For each: the median of the runs (MB/s, and the CPU seconds per MB of each end:
# the sending end's processes, xferhub with its shell and driver, or sz, or bplus_host; the
# receiving end's), the fastest and the slowest run, and for the stop-and-wait engines (PUN, JMO,
# CIS) their blocks a second beside the line's round trips a second (bench/round-trips.c, built
# here with cc: one byte each way over the same kind of line), the most one block and one
# answer at a time could do.
#   bash bench/engine-throughput.sh [BUILD_DIR] [CODES...]
# BUILD_DIR defaults to build/; CODES to YMG SEA MLI WXM PUN JMO CIS lrzsz-zmodem lrzsz-1K.
# ENGINE_BENCH_MB (default 4) sets the size, ENGINE_BENCH_BAUD (default 4000000) the BAUD= given,
# ENGINE_BENCH_RUNS (default 3) the runs of each; ENGINE_BENCH_STEADY (default "SEA") names the
# codes run 10 times, for their steadiness (slowest over fastest).
# Plain lrzsz on a pty flushes the pty's output as it restores the terminal on its way out
# (TCSBRK, which a pty does not wait on, then TCIOFLUSH), and so loses the last bytes it wrote
# when the far side has not read them yet: rz's last ACK of a YMODEM batch, sz's "OO" after
# ZMODEM's ZFIN. The far side then waits (sz for ever, rz 30 s) although the file arrived whole.
# So a plain lrzsz transfer is timed until the first end ended; if it ended with 0 and the file
# is whole, the other end is given 2 s and then stopped, and its status shows as "lost".
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
build=$(cd "$build" && pwd)
shift || true
codes=("$@")
[ ${#codes[@]} -gt 0 ] || codes=(YMG SEA MLI WXM PUN JMO CIS lrzsz-zmodem lrzsz-1K)
[ -x "$build/xferhub" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }
mb=${ENGINE_BENCH_MB:-4} speed=${ENGINE_BENCH_BAUD:-4000000} runs=${ENGINE_BENCH_RUNS:-3}
steady=" ${ENGINE_BENCH_STEADY-SEA} "
host=$build/tests/drivers/bplus_host

source scripts/work-folder.sh
source scripts/line-pair.sh
cleanup_steps+=(close_line_pair)
running=()  # what the benchmark started and may still run, by process id
stop_started() { local pid; for pid in "${running[@]}"; do kill -- -"$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done; }
cleanup_steps+=(stop_started)
mkdir -p "$work/one" "$work/two"
open_line_pair "$work" >/dev/null
pty1=$XFERHUB_PORT1 pty2=$XFERHUB_PORT2
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=60
unset COMSPEC
bytes=$((mb * 1048576))
head -c "$bytes" /dev/urandom >"$work/one/file.bin"
cc -O2 -o "$work/round-trips" bench/round-trips.c
# The data bytes of a block (JMO's largest: its blocks grow to it on a clean line).
block_size() {
  case $1 in YMG | lrzsz-1K | CIS) echo 1024 ;; SEA | WXM) echo 128 ;; MLI) echo 512 ;; PUN) echo 248 ;;
    JMO) echo 8192 ;; *) echo 0 ;; esac
}
stop_and_wait() { case $1 in PUN | JMO | CIS) return 0 ;; *) return 1 ;; esac; }

# A board on 127.0.0.1 behind socat running the command in file $1 with the connection as its
# standard input and output (socat becomes it: nofork); its port in board_port, its pid in
# board_pid.
board() {
  rm -f "$work/board.log"
  socat -d -d TCP-LISTEN:0,bind=127.0.0.1 "SYSTEM:exec bash $1 2>/dev/null,nofork" 2>"$work/board.log" &
  board_pid=$!
  running+=("$board_pid")
  board_port=$(listening_port "$work/board.log")
}

# The command of one end of CODE: ROLE send or receive, as words.
end_command() {
  local role=$1 code=$2 names=()
  case $code in PUN | WXM | JMO) names=(file.bin) ;; esac
  case $code/$role in
    lrzsz-zmodem/send) echo sz file.bin ;;
    lrzsz-zmodem/receive) echo rz ;;
    lrzsz-1K/send) echo sz --ymodem --1k file.bin ;;
    lrzsz-1K/receive) echo rz --ymodem ;;
    CIS/send) echo "$host" file.bin ;;
    */send) echo "$build/xferhub" BAUD="$speed" PORT=1 MODE=S PROTOCOL="$code" file.bin ;;
    */receive) echo "$build/xferhub" BAUD="$speed" PORT=2 MODE=R PROTOCOL="$code" "${names[@]}" ;;
  esac
}
# Whether that end is xferhub (it opens its PORT= itself; the others talk on 0 and 1).
is_xferhub() { [[ $2 != lrzsz-* ]] && ! [ "$1/$2" = send/CIS ]; }

# One end: ROLE, CODE, LINE (a pty's path or tcp:...), in the background, a process group of
# its own (stopped as one: kill -- -PID); its pid in end_pid.
start_end() {
  local role=$1 code=$2 line=$3 folder=two
  [ "$role" = send ] && folder=one
  local command
  read -r -a command <<<"$(end_command "$role" "$code")"
  local timed=(setsid /usr/bin/time -f '%U %S' -o "$work/$role.cpu" timeout --foreground 300)
  if is_xferhub "$role" "$code"; then
    (cd "$work/$folder" && XFERHUB_PORT1=$line XFERHUB_PORT2=$line exec "${timed[@]}" "${command[@]}" \
       </dev/null >/dev/null 2>&1) &
  elif [[ $line == tcp:* ]]; then
    (cd "$work/$folder" && exec "${timed[@]}" socat "TCP:${line#tcp:}" \
       "SYSTEM:exec $(printf '%q ' "${command[@]}") 2>/dev/null,nofork" 2>/dev/null) &
  else
    (cd "$work/$folder" && exec "${timed[@]}" "${command[@]}" <"$line" >"$line" 2>/dev/null) &
  fi
  end_pid=$!
  running+=("$end_pid")
}

# One transfer of CODE over KIND (pty or tcp); prints "STATUS SECONDS SEND_CPU RECEIVE_CPU".
# Over tcp the board is the receiver (CIS: the host, which sends) and the caller the other end.
transfer() {
  local code=$1 kind=$2 send=0 receive=0 started ended board_role=receive caller_role=send
  rm -rf "$work/two" && mkdir -p "$work/two"
  rm -f "$work/send.cpu" "$work/receive.cpu"
  [ "$code" = CIS ] && board_role=send caller_role=receive
  started=$(date +%s.%N)
  local first_pid second_pid
  if [ "$kind" = pty ]; then
    start_end "$board_role" "$code" "$pty2"
    first_pid=$end_pid
    start_end "$caller_role" "$code" "$pty1"
    second_pid=$end_pid
  else
    local folder=two command timed
    [ "$board_role" = send ] && folder=one
    read -r -a command <<<"$(end_command "$board_role" "$code")"
    timed=(setsid /usr/bin/time -f '%U %S' -o "$work/$board_role.cpu" timeout --foreground 300)
    printf 'cd %q && XFERHUB_PORT2=stdin exec %s' "$work/$folder" "$(printf '%q ' "${timed[@]}" "${command[@]}")" \
      >"$work/board.sh"
    board "$work/board.sh" || return 1
    first_pid=$board_pid
    start_end "$caller_role" "$code" "tcp:127.0.0.1:$board_port"
    second_pid=$end_pid
  fi
  local board_end=$first_pid caller_end=$second_pid
  # Timed until the first end ended (see above for plain lrzsz); then the other is waited for,
  # or, for plain lrzsz once the file is whole, given 2 s.
  local first status=0 other other_status=0
  wait -n -p first "$board_end" "$caller_end" || status=$?
  ended=$(date +%s.%N)
  other=$caller_end
  [ "$first" = "$caller_end" ] && other=$board_end
  if [[ $code == lrzsz-* ]] && [ "$status" -eq 0 ] && cmp -s "$work/one/file.bin" "$work/two/file.bin"; then
    for _ in $(seq 20); do kill -0 "$other" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$other" 2>/dev/null; then
      kill -- -"$other" 2>/dev/null || true
      other_status=lost
    fi
    wait "$other" 2>/dev/null || true
  else
    wait "$other" || other_status=$?
    ended=$(date +%s.%N)
  fi
  running=()
  local first_role=$board_role other_role=$caller_role
  [ "$first" = "$caller_end" ] && first_role=$caller_role other_role=$board_role
  [ "$first_role" = send ] && send=$status receive=$other_status || send=$other_status receive=$status
  cmp -s "$work/one/file.bin" "$work/two/file.bin" || receive="$receive(differs)"
  cpu() { [ -s "$1" ] && echo "scale=3; ($(tail -1 "$1" | tr ' ' '+')) / $mb" | bc || echo "?"; }
  echo "$send/$receive $(echo "$ended - $started" | bc) $(cpu "$work/send.cpu") $(cpu "$work/receive.cpu")"
}

# The line's round trips a second, one byte each way (bench/round-trips.c), over KIND.
round_trips() {
  local kind=$1
  if [ "$kind" = pty ]; then
    "$work/round-trips" pong "$pty2" &
    running+=($!)
    "$work/round-trips" ping "$pty1" 20000
  else
    printf 'exec %q pong' "$work/round-trips" >"$work/pong.sh"
    board "$work/pong.sh" || return 1
    "$work/round-trips" ping "tcp:$board_port" 20000
  fi
  wait "${running[-1]}" || true
  running=()
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$mb MB of random bytes, BAUD=$speed; machine load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
declare -A trips
for kind in pty tcp; do
  round_trips "$kind" >"$work/trips"
  trips[$kind]=$(cat "$work/trips")
done
echo "the line's round trips a second (one byte each way): pty ${trips[pty]}, tcp ${trips[tcp]}"
printf '%-13s %-4s %4s %9s %8s %8s %8s %8s %8s %8s %8s\n' code line runs status "median s" MB/s fastest slowest \
  "send CPU" "recv CPU" blocks/s
printf '%-13s %-4s %4s %9s %8s %8s %8s %8s %8s %8s %8s\n' "" "" "" "" "" "" "" "" "s/MB" "s/MB" ""
for code in "${codes[@]}"; do
  n=$runs
  [[ $steady == *" $code "* ]] && n=10
  for kind in pty tcp; do
    [ "$code" != CIS ] || [ -x "$host" ] || continue
    : >"$work/runs"
    for _ in $(seq "$n"); do transfer "$code" "$kind" >>"$work/runs"; done
    statuses=$(awk '{ print $1 }' "$work/runs" | sort | uniq -c | awk '{ printf "%s%s", (NR > 1 ? "," : ""), ($1 > 1 ? $1 "x" : "") $2 }')
    seconds=$(awk '{ print $2 }' "$work/runs" | median)
    fastest=$(awk '{ print $2 }' "$work/runs" | sort -g | head -1)
    slowest=$(awk '{ print $2 }' "$work/runs" | sort -g | tail -1)
    send_cpu=$(awk '{ print $3 }' "$work/runs" | median)
    receive_cpu=$(awk '{ print $4 }' "$work/runs" | median)
    size=$(block_size "$code")
    per="-"
    [ "$size" -gt 0 ] && per=$(echo "$bytes / $size / $seconds" | bc)
    stop_and_wait "$code" && per="$per/${trips[$kind]}"
    printf '%-13s %-4s %4s %9s %8.2f %8.2f %8.2f %8.2f %8s %8s %8s\n' "$code" "$kind" "$n" "$statuses" "$seconds" \
      "$(echo "$mb / $seconds" | bc -l)" "$fastest" "$slowest" "$send_cpu" "$receive_cpu" "$per"
    [ "$n" -lt 10 ] || echo "  $code $kind: $n runs, slowest $(echo "scale=2; $slowest / $fastest" | bc) times the fastest"
  done
done
echo "blocks/s of PUN, JMO and CIS: blocks a second / the line's round trips a second"
