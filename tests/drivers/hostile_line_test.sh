#!/usr/bin/env bash
# A far end that never stops talking and never moves a file (random_flood.py): a drip of one
# random byte a second or a flood of random bytes, over tcp:. Every protocol, both ways, through xferhub: the
# transfer ends by itself (the test's own bound is ten times the line timeout), fails, logs no
# file as whole and stores nothing.
#   hostile_line_test.sh XFERHUB DRIVERS_DIR drip|flood PROTOCOL
set -euo pipefail
xferhub=$(realpath "$1") drivers=$(realpath "$2") kind=$3 protocol=$4
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/far_end.sh"
export PATH="$drivers:$PATH" XFERHUB_LINE_TIMEOUT=3
mkdir "$work/files"
printf 'to send\n' >"$work/files/A.TXT"

modes=(SEND RECEIVE)
[ "$protocol" != CIS ] || modes=(RECEIVE)  # CompuServe B downloads only
for mode in "${modes[@]}"; do
  rm -f "$work/port" "$work/dsz.log"
  rate=full
  [ "$kind" = flood ] || rate=1  # a drip: one byte a second
  python3 "$here/random_flood.py" "$rate" 1 "$work/port" &
  far_pid=$!
  while [ ! -s "$work/port" ]; do
    kill -0 "$far_pid" 2>/dev/null || fail "the far end did not start"
    sleep 0.05
  done
  names=(A.TXT)
  [ "$mode" = SEND ] || names=(B.TXT)
  status=0
  (cd "$work/files" && XFERHUB_PORT1="tcp:127.0.0.1:$(cat "$work/port")" DSZLOG="$work/dsz.log" \
    exec timeout -k 5 $((XFERHUB_LINE_TIMEOUT * 10)) "$xferhub" BAUD=9600 PORT=1 MODE=$mode \
    PROTOCOL="$protocol" "${names[@]}") </dev/null >"$work/run.log" 2>&1 || status=$?
  kill "$far_pid" 2>/dev/null || true
  wait "$far_pid" 2>/dev/null || true
  far_pid=""
  # With HOSTILE_SHOW set, each run's end is shown (to see which bound ended it).
  [ -z "${HOSTILE_SHOW:-}" ] || echo "$protocol $mode: status $status: $(tail -n 1 "$work/run.log")"
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$protocol $mode: the $kind held it past $((XFERHUB_LINE_TIMEOUT * 10)) s"
  [ "$status" -ne 0 ] || fail "$protocol $mode: status 0 under a $kind"
  [ -z "${HOSTILE_SHOW:-}" ] || cat "$work/dsz.log" 2>/dev/null || true
  if [ -f "$work/dsz.log" ] && grep -qv '^[EL] ' "$work/dsz.log"; then
    fail "$protocol $mode: DSZLOG calls a file whole: $(cat "$work/dsz.log")"
  fi
  [ "$(ls -A "$work/files")" = A.TXT ] || fail "$protocol $mode: stored $(ls -A "$work/files")"
done
