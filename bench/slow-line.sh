# Sourced, not run, by the benchmarks on the tests' rate-limited null modem (needs
# scripts/work-folder.sh first and $slow_line, the built tests/drivers/slow_line):
#   open_slow_line BITS   a line of BITS/10 bytes a second each way with 20 ms each way, as
#                         WORK/line1 and WORK/line2, exported as XFERHUB_PORT1 and 2; the one
#                         before it is stopped
#   stop_slow_line        stops it (also on exit)
slow_pid=""
stop_slow_line() {
  [ -z "$slow_pid" ] || { kill "$slow_pid" 2>/dev/null; wait "$slow_pid" 2>/dev/null; } || true
  slow_pid=""
}
cleanup_steps+=(stop_slow_line)

open_slow_line() {
  stop_slow_line
  rm -f "$work/line1" "$work/line2"
  "$slow_line" "$work/line1" "$work/line2" $(($1 / 10)) 20 2>/dev/null &
  slow_pid=$!
  export XFERHUB_PORT1="$work/line1" XFERHUB_PORT2="$work/line2"
  local _
  for _ in $(seq 100); do [ -L "$work/line1" ] && [ -L "$work/line2" ] && return 0; sleep 0.05; done
  echo "no slow line" >&2
  exit 1
}
