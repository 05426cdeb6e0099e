#!/usr/bin/env bash
# Line names that cannot work: each gives one line on standard error and a non-zero status
# quickly (a connection that is not answered: within the line timeout), and the transfer
# program is never started, so nothing is sent.
#   bad_line_test.sh DRIVERS_DIR
set -euo pipefail
drivers=$1
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
failures=0

# Stand-ins for the transfer programs, first on PATH: they only note that they were started.
mkdir "$work/spy"
for program in sz rz kermit; do
  printf '#!/bin/sh\ntouch "%s/started"\n' "$work" >"$work/spy/$program"
  chmod +x "$work/spy/$program"
done
printf 'x' >"$work/file.txt"
export PATH="$work/spy:$drivers:$PATH" XFERHUB_LINE_TIMEOUT=10


# check LINE INPUT MESSAGE DRIVER ARGS...: INPUT is none (/dev/null) or read-only-pipe.
check() {
  local line=$1 input=$2 message=$3; shift 3
  rm -f "$work/started"
  local status=0 started=$SECONDS
  case $input in
    read-only-pipe) : | XFERHUB_PORT1=$line "$@" >"$work/out" 2>"$work/err" || status=$? ;;
    *) XFERHUB_PORT1=$line "$@" </dev/null >"$work/out" 2>"$work/err" || status=$? ;;
  esac
  local problem=""
  [ "$status" -ne 0 ] || problem="status 0"
  [ "$(wc -l <"$work/err")" -eq 1 ] || problem+=" not one line on standard error"
  [ "$(cat "$work/err")" = "$message" ] || problem+=" said: $(cat "$work/err")"
  [ ! -s "$work/out" ] || problem+=" wrote to standard output"
  [ ! -e "$work/started" ] || problem+=" started the transfer program"
  [ $((SECONDS - started)) -le 5 ] || problem+=" took $((SECONDS - started)) s"
  if [ -n "$problem" ]; then
    echo "FAIL: XFERHUB_PORT1=$line $*:$problem" >&2
    failures=$((failures + 1))
  else
    echo "ok: XFERHUB_PORT1=$line $* -> $status: $(cat "$work/err")"
  fi
}

dsz=(DSZ port 1 speed 2400 sz "$work/file.txt")
kermit=(PCKERMIT -l COM1 -b 2400 -r)
check fd:x none 'DSZ: XFERHUB_PORT1=fd:x is not stdin or fd:N with N the number of a descriptor' "${dsz[@]}"
check fd:99 none 'DSZ: fd:99: descriptor 99 is not open' "${dsz[@]}"
check fd:99,telnet none 'PCKERMIT: fd:99,telnet: descriptor 99 is not open' "${kermit[@]}"
check tcp:host none 'DSZ: XFERHUB_PORT1=tcp:host has no port (tcp:HOST:PORT, telnet:HOST:PORT)' "${dsz[@]}"
check tcp:127.0.0.1:1 none 'DSZ: cannot connect to 127.0.0.1:1: Connection refused' "${dsz[@]}"
check telnet:127.0.0.1:1 none 'PCKERMIT: cannot connect to 127.0.0.1:1: Connection refused' "${kermit[@]}"
# A listener whose queue of connections is full: the system drops the next call's SYN, so
# the connection is neither made nor refused.
python3 -c '
import socket, sys, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
held = []
for _ in range(4):
    call = socket.socket()
    call.setblocking(False)
    try:
        call.connect(listener.getsockname())
    except BlockingIOError:
        pass
    held.append(call)
time.sleep(0.3)
print(listener.getsockname()[1], flush=True)
time.sleep(60)' >"$work/full-port" &
full=$!
trap 'kill "$full" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do [ -s "$work/full-port" ] && break; sleep 0.05; done
full_port=$(cat "$work/full-port")
check "tcp:127.0.0.1:$full_port" none "DSZ: no answer from 127.0.0.1:$full_port within 2 seconds" \
  env XFERHUB_LINE_TIMEOUT=2 "${dsz[@]}"
check stdin read-only-pipe 'DSZ: stdin: descriptor 0 is not open for reading and writing' "${dsz[@]}"
check stdin,telnet read-only-pipe 'PCKERMIT: stdin,telnet: descriptor 0 is not open for reading and writing' "${kermit[@]}"
[ "$failures" -eq 0 ] || exit 1
