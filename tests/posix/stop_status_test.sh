#!/usr/bin/env bash
# xferhub stopped by SIGTERM or SIGHUP ends with 128+N, unless the interpreter, told of the
# stop, still ends with 0: the work was done before the stop came (a driver whose files were
# all whole when the caller hung up), and 0 stays 0.
#   stop_status_test.sh XFERHUB
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
xferhub=$1
started=""
stop_on_exit -s KILL started

# The stand-in interpreter: notes that it runs, then waits; told to stop, ends with ON_STOP.
cat >"$work/interpreter" <<'EOF2'
#!/bin/bash
trap 'exit $ON_STOP' TERM HUP
touch "$RUNNING"
sleep 30 & wait
EOF2
chmod +x "$work/interpreter"

# row SIGNAL ON_STOP EXPECTED
row() {
  local signal=$1 on_stop=$2 expected=$3 status=0
  rm -f "$work/running"
  COMSPEC=$work/interpreter ON_STOP=$on_stop RUNNING=$work/running "$xferhub" MODE=R PROTOCOL=ZMO >/dev/null &
  started=$!
  for _ in $(seq 100); do [ -e "$work/running" ] && break; sleep 0.05; done
  kill -s "$signal" "$started"
  wait "$started" || status=$?
  started=""
  [ "$status" -eq "$expected" ] ||
    fail "SIG$signal, the interpreter ending with $on_stop: xferhub ended with $status, not $expected"
}

row TERM 0 0
row HUP 0 0
row TERM 1 143
row HUP 3 129
echo "every stop ended with its status"
