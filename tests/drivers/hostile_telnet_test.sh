#!/usr/bin/env bash
# A ZMODEM receive by the DSZ driver against a telnet end that sends no data at all, only
# telnet commands (tests/drivers/hostile_telnet.py): the driver ends with status 1 and one line
# naming the line timeout, its memory stays small all along, and it answers a peer that
# contradicts everything only a few times.
#   hostile_telnet_test.sh DRIVERS_DIR CASE
# CASE: flood-never-reads, ping-pong, ping-pong-board (the driver on stdin,telnet as a board's
# side, the peer as the caller), nop-keepalive, subnegotiation-keepalive.
set -euo pipefail
drivers=$1 case=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/../../scripts/work-folder.sh"
peer_pid="" driver_pid=""
stop_on_exit driver_pid
stop_on_exit peer_pid

export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=5
timeout_seconds=5
memory_bound_kb=$((64 * 1024))
hang_bound_seconds=60
mkdir "$work/folder"

mode=${case%-board}
if [ "$case" = ping-pong-board ]; then
  # The board: socat takes the call and becomes the driver, the connection its standard input
  # and output.
  (cd "$work/folder" && XFERHUB_PORT1=stdin,telnet exec socat -d -d TCP-LISTEN:0,bind=127.0.0.1 \
     "SYSTEM:exec DSZ port 1 speed 2400 rz,nofork" 2>"$work/driver.log") &
  driver_pid=$!
  port=$(listening_port "$work/driver.log") || fail "socat did not listen"
  python3 "$here/hostile_telnet.py" "$mode" connect 127.0.0.1 "$port" "$work/count" 2>"$work/peer.log" &
  peer_pid=$!
  line="stdin,telnet"
else
  python3 "$here/hostile_telnet.py" "$mode" listen "$work/port" "$work/count" 2>"$work/peer.log" &
  peer_pid=$!
  for _ in $(seq 600); do [ -e "$work/port" ] && break; sleep 0.05; done
  [ -e "$work/port" ] || fail "the hostile telnet end did not listen"
  line="telnet:127.0.0.1:$(cat "$work/port")"
  (cd "$work/folder" && XFERHUB_PORT1=$line exec DSZ port 1 speed 2400 rz 2>"$work/driver.log") &
  driver_pid=$!
fi

# The process started here and all below it (the board's socat runs the driver as its child).
started_tree() {
  local pids=$driver_pid next=$driver_pid children
  while [ -n "$next" ]; do
    children=$(ps -o pid= --ppid "$(echo $next | tr ' ' ,)" 2>/dev/null || true)
    next=$(echo $children)
    pids+=" $next"
  done
  echo $pids
}

# The peak of resident memory of the driver (and all it started), read while it runs; a driver
# over the bound, or one still running after the hang bound, is stopped here.
peak_kb=0 started=$SECONDS problem=""
while kill -0 "$driver_pid" 2>/dev/null; do
  for pid in $(started_tree); do
    hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak_kb" ] && peak_kb=$hwm
  done
  if [ "$peak_kb" -gt "$memory_bound_kb" ]; then
    problem="the driver grew to $peak_kb kB"
    break
  fi
  if [ $((SECONDS - started)) -gt "$hang_bound_seconds" ]; then
    problem="the driver still ran after $hang_bound_seconds seconds"
    break
  fi
  sleep 0.1
done
[ -z "$problem" ] || { kill "$driver_pid" 2>/dev/null || true; fail "$problem"; }
status=0
wait "$driver_pid" || status=$?
driver_pid=""

[ "$status" -eq 1 ] || fail "the driver ended with $status"
# socat's own lines come first in the board's log: the driver's is the last.
said=$(grep -v '^[0-9/]* [0-9:.]* socat\[' "$work/driver.log" || true)
[ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] || fail "not one line from the driver: $said"
expected="DSZ: no answer on $line within $timeout_seconds seconds"
[ "$said" = "$expected" ] || fail "the driver said: $said"
if [ "$mode" = ping-pong ]; then
  # Each option each way changes a few times at most; the rest is left unanswered.
  commands=$(cat "$work/count")
  [ "$commands" -le 64 ] || fail "the driver sent $commands telnet commands"
fi
echo "ok: $case: status 1, \"$said\", peak $peak_kb kB${commands:+, $commands commands}"
