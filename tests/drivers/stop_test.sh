#!/usr/bin/env bash
# One stop of a transfer under way, over a fresh pair of connected pseudo-terminals: both ends
# run the built xferhub, which runs the built DSZ or PCKERMIT through /bin/sh, or a driver that
# speaks the protocol itself (PUNTER, CLINK, DSZ for YMODEM-G).
#   stop_test.sh XFERHUB DRIVERS_DIR PROTOCOL DIRECTION STOP
# DIRECTION: send or receive, the end that is stopped; the other end is the far end.
# STOP: what ends the transfer
#   term-xferhub, hup-xferhub   SIGTERM or SIGHUP to xferhub
#   kill-xferhub                SIGKILL to xferhub: the interpreter dies with it, the driver
#                               then stops its program
#   int-group                   SIGINT to xferhub's process group, as a terminal sends it
#   ctrl-c-terminal             Ctrl-C typed on the terminal that xferhub runs on (tmux), with
#                               xferhub started by a shell that has no job control
#   term-driver, kill-driver    SIGTERM or SIGKILL to the driver
#   far-end-killed              SIGKILL to the far end's driver (its program dies with it);
#                               this end must notice within the line timeout
# Within the bound no process of the stopped end is left (found by its session, which the test
# starts, and by the working folders they run in, which all lie in the test's folder), and
# xferhub's status is not 0. Prints "gone after N ms": from the stop to the last
# process of the stopped end gone (bench/stop-times.sh collects it).
set -euo pipefail
xferhub=$1 drivers=$2 protocol=$3 direction=$4 stop=$5

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
started_pids=()
stop_on_exit -s KILL started_pids
stop_everything_started() {
  [ ! -S "$work/tmux.sock" ] || tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true
  # Whatever still runs in the test's folders or its ends' sessions was started by it.
  for pid in $(processes_in "$work") $(processes_of_session "${stopped_session:-0}"); do
    kill -KILL "$pid" 2>/dev/null || true
  done
}
cleanup_steps+=(stop_everything_started)

# The processes whose working folder is FOLDER or below it.
processes_in() {
  find /proc -mindepth 2 -maxdepth 2 -name cwd \( -lname "$1" -o -lname "$1/*" \) 2>/dev/null |
    sed 's|^/proc/\([0-9]*\)/cwd$|\1|'
}

# The processes of session SID: the sixth field of /proc/PID/stat, after the name in brackets;
# one awk reads them all, so that a look costs little on a busy machine.
processes_of_session() {
  [ "$1" -gt 0 ] || return 0
  awk -v session="$1" '{ pid = $1; sub(/.*\) /, ""); if ($4 == session) print pid; nextfile }' \
    /proc/[0-9]*/stat 2>/dev/null || true
}

# The stopped end's processes: its session's, and those in its folder or the working folders.
processes_of_stopped_end() {
  { processes_in "$stopped_folder"; processes_in "$stopped_folder-tmp"; processes_of_session "$stopped_session"; } | sort -u
}

now_ms() { date +%s%3N; }

mkdir "$work/one" "$work/two"
open_line_pair "$work" || fail "socat made no pty pair"
unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=12
# Each end's temporary folder, where a sender's working folder lies, is FOLDER-tmp.
mkdir "$work/one-tmp" "$work/two-tmp"

# Big enough that no transfer ends by itself during the test (and just under what ZMODEM and
# YMODEM can carry), and sparse, so that it costs the sender no disk; the receiver writes only
# what arrives before the stop.
truncate -s 4095M "$work/one/big.bin"
receive_names=()
case $protocol in XMO | XMC | XM1 | PUN | WXM | JMO) receive_names=(big.bin) ;; esac

# Each end in a session of its own, so that its process group is its own; its status is kept
# in FOLDER.status.
start_end() {
  local folder=$1 port=$2 mode=$3; shift 3
  (cd "$work/$folder" && TMPDIR="$work/$folder-tmp" exec setsid "$xferhub" BAUD=115200 PORT="$port" MODE="$mode" PROTOCOL="$protocol" "$@" \
     </dev/null >"$work/$folder-$mode.log" 2>&1) &
  started_pids+=($!)
}

# The same on a terminal of its own: a tmux pane whose shell runs xferhub and then writes its
# status to FOLDER.status.
start_end_on_terminal() {
  local folder=$1 port=$2 mode=$3; shift 3
  local words
  words=$(printf ' %q' "$xferhub" BAUD=115200 PORT="$port" MODE="$mode" PROTOCOL="$protocol" "$@")
  tmux -S "$work/tmux.sock" new-session -d -x 120 -y 30 \
    "cd $(printf %q "$work/$folder") && TMPDIR=$(printf %q "$work/$folder-tmp") $words 2>$(printf %q "$work/$folder-$mode.log"); echo \$? >../$folder.status"
}

if [ "$stop" = ctrl-c-terminal ]; then
  # Only the stopped end is on the terminal; its process id is not needed.
  if [ "$direction" = send ]; then
    start_end two 2 RECEIVE "${receive_names[@]}"; far=${started_pids[0]}
    start_end_on_terminal one 1 SEND big.bin; stopped_folder=$work/one
  else
    start_end_on_terminal two 2 RECEIVE "${receive_names[@]}"; stopped_folder=$work/two
    start_end one 1 SEND big.bin; far=${started_pids[0]}
  fi
  stopped_session=$(tmux -S "$work/tmux.sock" display-message -p '#{pane_pid}')
else
  start_end two 2 RECEIVE "${receive_names[@]}"
  receiver=${started_pids[0]}
  start_end one 1 SEND big.bin
  sender=${started_pids[1]}
  if [ "$direction" = send ]; then stopped=$sender stopped_folder=$work/one far=$receiver
  else stopped=$receiver stopped_folder=$work/two far=$sender; fi
  stopped_session=$stopped  # setsid without a fork: the subshell's pid
fi

# Under way: bytes have arrived at the receiving end (in the driver's private working folder
# there, until the file is whole).
arriving() { [ -n "$(find "$work/two" "$work/two-tmp" -name big.bin -type f -size +0c 2>/dev/null)" ]; }
for _ in $(seq 300); do
  arriving && break
  sleep 0.1
done
arriving || fail "the transfer did not start"
sleep 0.5

# The driver of the end that xferhub process XFERHUB started: the descendant whose program is
# in the drivers' folder.
driver_of() {
  local pids=$1 pid children
  while [ -n "$pids" ]; do
    children=""
    for pid in $pids; do
      case $(readlink "/proc/$pid/exe" 2>/dev/null) in "$drivers"/*) echo "$pid"; return 0 ;; esac
      children+=" $(cat /proc/"$pid"/task/*/children 2>/dev/null)"
    done
    pids=$(echo $children)
  done
  return 1
}

bound=5
stop_at=$(now_ms)
case $stop in
  term-xferhub) kill -TERM "$stopped" ;;
  hup-xferhub) kill -HUP "$stopped" ;;
  kill-xferhub) kill -KILL "$stopped" ;;
  int-group) kill -INT -- "-$stopped" ;;
  ctrl-c-terminal) tmux -S "$work/tmux.sock" send-keys C-c ;;
  term-driver) kill -TERM "$(driver_of "$stopped")" ;;
  # The program is gone within 2 s of its driver, however it treats its stop signal; the rest
  # of the end (the interpreter, xferhub) within the common bound.
  kill-driver)
    driver=$(driver_of "$stopped") || fail "no driver at the stopped end"
    program_pids=$(cat /proc/"$driver"/task/*/children 2>/dev/null || true)
    kill -KILL "$driver" ;;
  far-end-killed)
    far_driver=$(driver_of "$far") || fail "no driver at the far end"
    stop_at=$(now_ms)
    kill -KILL "$far_driver"
    bound=$((XFERHUB_LINE_TIMEOUT + 4)) ;;
  *) fail "unknown stop $stop" ;;
esac

# A process counts as gone once it has ended, even before its new parent reaps it.
running() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
if [ -n "${program_pids:-}" ]; then
  for pid in $program_pids; do
    while running "$pid"; do
      [ $(($(now_ms) - stop_at)) -le 2000 ] || fail "the program $pid still runs 2 s after its driver was killed"
      sleep 0.02
    done
  done
fi

status=0
gone=""
while [ $(($(now_ms) - stop_at)) -le $((bound * 1000)) ]; do
  if [ -z "$(processes_of_stopped_end)" ]; then
    gone=$(($(now_ms) - stop_at))
    break
  fi
  sleep 0.02
done
[ -n "$gone" ] || fail "still running $bound s after the stop: $(for p in $(processes_of_stopped_end); do tr '\0' ' ' </proc/$p/cmdline; echo; done)"
if [ "$stop" = ctrl-c-terminal ]; then status=$(cat "$stopped_folder.status")
else wait "$stopped" || status=$?; fi
[ "$status" -ne 0 ] || fail "xferhub ended with 0 after the stop"
echo "gone after $gone ms, xferhub status $status"
