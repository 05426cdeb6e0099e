#!/usr/bin/env bash
# A driver that speaks its protocol itself, stopped by SIGTERM or SIGHUP under way, tells the
# far end: the last bytes it sends hold the protocol's cancel (CAN CAN), so the far end stops
# at once instead of waiting out its timeout.
#   stop_cancel_test.sh XFERHUB DRIVERS_DIR PROTOCOL SEND|RECEIVE TERM|HUP
set -euo pipefail
xferhub=$(realpath "$1") drivers=$(realpath "$2") protocol=$3 mode=$4 stop=$5
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/far_end.sh"
export PATH="$drivers:$PATH" XFERHUB_LINE_TIMEOUT=60
mkdir "$work/files"
head -c 50000 /dev/zero | tr '\0' 'A' >"$work/files/A.TXT"
# What a receiver first says, so that a sender begins: YMODEM-G's G, JMODEM's NAK, SEAlink's C.
case $protocol in
  YMG) prompt=47 ;;
  JMO) prompt=15 ;;
  SEA) prompt=43 ;;
  *) prompt="" ;;
esac
[ "$mode" = SEND ] || prompt=""
python3 "$here/line_recorder.py" "$work/port" "$work/record" "$work/heard" $prompt &
far_pid=$!
while [ ! -s "$work/port" ]; do
  kill -0 "$far_pid" 2>/dev/null || fail "the far end did not start"
  sleep 0.05
done
name=A.TXT
[ "$mode" = SEND ] || name=B.TXT
(cd "$work/files" && XFERHUB_PORT1="tcp:127.0.0.1:$(cat "$work/port")" \
  exec "$xferhub" BAUD=9600 PORT=1 MODE="$mode" PROTOCOL="$protocol" "$name") </dev/null >"$work/run.log" 2>&1 &
run_pid=$!
while [ ! -e "$work/heard" ]; do
  kill -0 "$run_pid" 2>/dev/null || fail "xferhub ended before the far end heard anything"
  sleep 0.05
done
# Stop the driver (xferhub's child), as a board's watchdog or a hang-up does.
driver=$(pgrep -P "$run_pid" | head -n 1)
while [ -n "$driver" ] && [ "$(cat "/proc/$driver/comm" 2>/dev/null)" = sh ]; do driver=$(pgrep -P "$driver" | head -n 1); done
[ -n "$driver" ] || fail "no driver under xferhub"
kill -s "$stop" "$driver"
status=0
wait "$run_pid" || status=$?
[ "$status" -ne 0 ] || fail "stopped, yet status 0"
wait "$far_pid" || true
far_pid=""
[ -s "$work/record" ] || fail "the far end recorded nothing"
tail -c 32 "$work/record" | od -An -tx1 | tr -d ' \n' | grep -q 1818 ||
  fail "no cancel among the last bytes: $(tail -c 32 "$work/record" | od -An -tx1)"
