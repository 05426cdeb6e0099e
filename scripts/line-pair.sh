# Sourced, not run: a serial cable stood in for by two connected pseudo-terminals (socat), and
# the port of a socat listener.
#   open_line_pair WORK   makes the ends WORK/line1 and WORK/line2, exports XFERHUB_PORT1 and
#                         XFERHUB_PORT2 naming them, and keeps socat in line_pair_pid
#   close_line_pair       stops socat (call it from the caller's EXIT trap)
#   listening_port LOG    the port of a socat -d -d TCP-LISTEN:0 that logs to LOG
line_pair_pid=""

open_line_pair() {
  local work=$1
  socat pty,raw,echo=0,link="$work/line1" pty,raw,echo=0,link="$work/line2" 2>"$work/socat.log" &
  line_pair_pid=$!
  # A generous bound: socat may start slowly on a busy machine, and the wait ends when it is up.
  for _ in $(seq 300); do
    if [ -e "$work/line1" ] && [ -e "$work/line2" ]; then
      export XFERHUB_PORT1="$work/line1" XFERHUB_PORT2="$work/line2"
      return 0
    fi
    sleep 0.1
  done
  echo "socat made no pty pair" >&2
  return 1
}

close_line_pair() {
  if [ -n "$line_pair_pid" ]; then
    kill "$line_pair_pid" 2>/dev/null || true
    wait "$line_pair_pid" 2>/dev/null || true
    line_pair_pid=""
  fi
}

# A connection's stand-in: prints the port that `socat -d -d TCP-LISTEN:0,...` (logging to
# LOG) was given by the system, once socat says it listens; fails after about 30 seconds.
#   listening_port LOG
listening_port() {
  local log=$1 port=""
  for _ in $(seq 600); do
    port=$(sed -n 's/.* listening on .*:\([0-9]*\)$/\1/p' "$log" 2>/dev/null)
    [ -n "$port" ] && { echo "$port"; return 0; }
    sleep 0.05
  done
  echo "socat did not listen" >&2
  return 1
}
