#!/usr/bin/env bash
# picocom as the caller's terminal program, driven in tmux: its --send-cmd and --receive-cmd
# run xferhub with the port as standard input and output (XFERHUB_PORT1=stdin), and plain
# lrzsz is the far end on the other pty of the pair.
# With KER the far end is C-Kermit on the pty, and kermit's screen must not reach the line.
#   picocom_test.sh XFERHUB DRIVERS_DIR send|receive [ZMO|KER]
set -euo pipefail
xferhub=$1 drivers=$2 direction=$3 protocol=${4:-ZMO}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/../../scripts/work-folder.sh"
source "$here/test_steps.sh"
far_pid=""
stop_on_exit far_pid
stop_tmux() { tmux -S "$work/sock" kill-server 2>/dev/null || true; }
cleanup_steps+=(stop_tmux)
shown() { tmux -S "$work/sock" capture-pane -p -t picocom; }
show_first() {
  echo "--- picocom's screen"
  shown
}

mkdir "$work/ours" "$work/far"
head -c 200000 /dev/urandom >"$work/payload.bin"
open_line_pair "$work" || fail "socat made no pty pair"

unset COMSPEC
# lrzsz flushes its terminal, which on a pty throws away what the other end has not read yet:
# behind socat it has a socket pair instead.
far_program="rz --zmodem"
if [ "$direction" = send ]; then
  cp "$work/payload.bin" "$work/ours/"
else
  cp "$work/payload.bin" "$work/far/"
  far_program="sz --zmodem payload.bin"
fi
if [ "$protocol" = KER ]; then
  far_program=(kermit -Y -H -B -q -i -l "$work/line2" -C "set file names literal, receive, exit")
  [ "$direction" = receive ] && far_program=(kermit -Y -H -B -q -i -l "$work/line2" -P -s payload.bin)
  (cd "$work/far" && exec timeout 60 "${far_program[@]}" </dev/null >"$work/far.log" 2>&1) &
else
  (cd "$work/far" && exec timeout 60 socat "OPEN:$work/line2,raw,echo=0" "SYSTEM:exec $far_program" 2>"$work/far.log") &
fi
far_pid=$!

# picocom appends the file names it asks for to --send-cmd, and what it asks for to
# --receive-cmd.
cat >"$work/picocom.sh" <<EOF
cd '$work/ours'
export PATH='$drivers':\$PATH XFERHUB_PORT1=stdin XFERHUB_LINE_TIMEOUT=20
exec picocom --baud 115200 --noreset \\
  --send-cmd '$xferhub BAUD=115200 PORT=1 MODE=SEND PROTOCOL=$protocol' \\
  --receive-cmd '$xferhub BAUD=115200 PORT=1 MODE=RECEIVE PROTOCOL=$protocol' '$work/line1'
EOF
tmux -S "$work/sock" new-session -d -s picocom -x 120 -y 40 "bash '$work/picocom.sh' 2>'$work/picocom.log'"
await "Terminal ready"
if [ "$direction" = send ]; then
  tmux -S "$work/sock" send-keys -t picocom C-a C-s
  await "file:"
  tmux -S "$work/sock" send-keys -t picocom "payload.bin" Enter
else
  tmux -S "$work/sock" send-keys -t picocom C-a C-r
  await "file:"
  tmux -S "$work/sock" send-keys -t picocom Enter
fi
await "exit status"
shown | grep -q "exit status: 0 \*\*\*" || fail "picocom did not show exit status 0"
far_status=0
wait "$far_pid" || far_status=$?
far_pid=""
[ "$far_status" -eq 0 ] || fail "the far end ended with $far_status"
if [ "$direction" = send ]; then received=$work/far/payload.bin; else received=$work/ours/payload.bin; fi
cmp "$work/payload.bin" "$received" || fail "payload.bin did not arrive as sent"
echo "ok: picocom $direction $protocol"
