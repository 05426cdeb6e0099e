#!/usr/bin/env bash
# The recipes of README.md and doc/terminals.md, each with the real program (minicom's entries
# and screen's zmodem lines read from README.md): minicom, cu and
# GNU screen driven in tmux run xferhub on their line; tio, ser2net and a telnetd door put a
# connection between xferhub and the line. The far end is plain lrzsz or C-Kermit on the other
# pty of a socat pair, or the real telnet client calling in; every file arrives identical and
# every end says it ended well.
#   recipes_test.sh XFERHUB DRIVERS_DIR RECIPE
# RECIPE: minicom.zmo, minicom.ker, cu, screen, tio, ser2net.telnet, ser2net.raw, telnetd-door.
set -euo pipefail
xferhub=$1 drivers=$2 recipe=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readme=$here/../../README.md

source "$here/../../scripts/work-folder.sh"
source "$here/test_steps.sh"
started=()
stop_on_exit started
# cu and minicom lock their line by the last part of its name (/var/lock/LCK..NAME): each is
# given a name of this run's own, so that no other run's program, nor a lock one left behind
# (a program ended by the terminal's hang-up leaves it), holds the line; this run's lock goes
# with the run.
own_line() {
  own_line_name="$work/$1-line-$$"
  ln -s "$work/line1" "$own_line_name"
  line_lock=/var/lock/LCK..$(basename "$own_line_name")
}
line_lock=""
stop_terminal() {
  tmux -S "$work/tmux" kill-server 2>/dev/null || true
  [ -z "$line_lock" ] || rm -f "$line_lock"
}
cleanup_steps+=(stop_terminal)
shown() { tmux -S "$work/tmux" capture-pane -p -t recipe 2>/dev/null; }
show_first() {
  echo "--- the terminal"
  shown
}
keys() { tmux -S "$work/tmux" send-keys -t recipe "$@"; }
# Runs the command line in a terminal of tmux, on the test's own server.
terminal() { tmux -S "$work/tmux" new-session -d -s recipe -x 120 -y 40 "$1"; }

unset COMSPEC
export XFERHUB_LINE_TIMEOUT=20
mkdir "$work/ours" "$work/far"
head -c 200000 /dev/urandom >"$work/ours/up.bin"
head -c 150000 /dev/urandom >"$work/far/down.bin"
cp "$work/ours/up.bin" "$work/far/down.bin" "$work/"

# The far end on the other pty of the pair. lrzsz flushes its terminal, which on a pty throws
# away what the other end has not read yet: behind socat it has a socket pair instead.
far_pid=""
far_lrzsz() {
  (cd "$work/far" && exec timeout 60 socat "OPEN:$work/line2,raw,echo=0" "SYSTEM:exec $1" 2>>"$work/far.log") &
  far_pid=$!
  started+=("$far_pid")
}
far_kermit() {
  (cd "$work/far" && exec timeout 60 kermit -Y -H -B -q -i -l "$work/line2" "$@" </dev/null >>"$work/far.log" 2>&1) &
  far_pid=$!
  started+=("$far_pid")
}
far_receives() { if [ "$1" = KER ]; then far_kermit -C "set file names literal, receive, exit"; else far_lrzsz "rz --zmodem"; fi; }
far_sends() { if [ "$1" = KER ]; then far_kermit -P -s down.bin; else far_lrzsz "sz --zmodem down.bin"; fi; }
far_ended() {
  local status=0
  wait "$far_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the far end ended with $status"
}
arrived() {
  [ -e "$2/$1" ] || fail "$1 did not arrive"
  cmp "$work/$1" "$2/$1" || fail "$1 did not arrive as sent"
}
# The summary line of the driver on the terminal, which a narrow window may wrap.
summary_shown() {
  shown | grep -qE "(DSZ|PCKERMIT): $1: [0-9]+ bytes in " && shown | grep -qF "$2" || fail "no summary line for $1"
}

# xferhub run by the test itself, on the line of XFERHUB_PORT1: it must end with 0.
ours() {
  local direction=$1 protocol=$2 status=0
  shift 2
  (cd "$work/ours" && PATH="$drivers:$PATH" exec timeout 60 "$xferhub" BAUD=115200 PORT=1 MODE="$direction" \
     PROTOCOL="$protocol" "$@" </dev/null >>"$work/ours.log" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "xferhub ended with $status"
}

case $recipe in
  minicom.zmo | minicom.ker)
    protocol=${recipe#minicom.}
    protocol=${protocol^^}
    open_line_pair "$work" || fail "socat made no pty pair"
    # The README's lines, in a configuration of their own that `minicom NAME` reads from
    # ~/.minirc.NAME.
    sed -n 's/^ *\(pu .*\)$/\1/p' "$readme" >"$work/.minirc.xferhub"
    grep -q "pprog8 .*PROTOCOL=KER" "$work/.minirc.xferhub" || fail "the README has no minicom entries for Kermit"
    own_line minicom
    terminal "cd '$work/ours' && HOME='$work' PATH='$(dirname "$xferhub"):$drivers':\$PATH XFERHUB_PORT1=stdin \
      exec minicom -D '$own_line_name' -b 115200 xferhub 2>'$work/minicom.log'"
    await "Press CTRL-A Z"
    # Kermit is the fourth entry of both menus.
    choose() { if [ "$protocol" = KER ]; then keys Down Down Down Enter; else keys Enter; fi; }
    far_receives "$protocol"
    keys C-a s
    await "[Upload]"
    choose
    await "Please enter file names"
    keys up.bin Enter
    await "READY: press any key"
    summary_shown up.bin sent
    far_ended
    arrived up.bin "$work/far"
    keys Enter
    for _ in $(seq 100); do shown | grep -qF READY || break; sleep 0.1; done
    # A ZMODEM download starts by itself when the far end's sender begins.
    far_sends "$protocol"
    if [ "$protocol" = KER ]; then
      keys C-a r
      await "[Download]"
      choose
    fi
    await "READY: press any key"
    summary_shown down.bin "stored as"
    far_ended
    arrived down.bin "$work/ours" ;;
  screen)
    open_line_pair "$work" || fail "socat made no pty pair"
    mkdir -m 700 "$work/screens"
    # The README's lines.
    sed -n 's/^ *\(zmodem .*\)$/\1/p' "$readme" >"$work/screenrc"
    [ "$(wc -l <"$work/screenrc")" -eq 3 ] || fail "the README has no zmodem lines for screen"
    terminal "cd '$work/ours' && SCREENDIR='$work/screens' PATH='$(dirname "$xferhub"):$drivers':\$PATH \
      XFERHUB_PORT1=stdin exec screen -c '$work/screenrc' '$work/line1' 115200"
    for _ in $(seq 300); do [ -z "$(ls "$work/screens")" ] || break; sleep 0.1; done
    # The far end's rz starts: screen offers the send command, the names typed after it as
    # they come (the command's own trailing blank keeps them apart).
    far_receives ZMO
    await ":!!! xferhub BAUD=115200 PORT=1 MODE=SEND PROTOCOL=ZMO"
    keys "up.bin" Enter
    await "up.bin: "
    far_ended
    summary_shown up.bin sent
    arrived up.bin "$work/far"
    # The far end's sz starts: screen offers the receive command.
    far_sends ZMO
    await ":!!! xferhub BAUD=115200 PORT=1 MODE=RECEIVE PROTOCOL=ZMO"
    keys Enter
    await "down.bin: "
    far_ended
    summary_shown down.bin "stored as"
    arrived down.bin "$work/ours"
    # Any protocol through exec, its standard input and output the line.
    rm "$work/far/up.bin"
    far_receives KER
    keys C-a :
    keys "exec !! xferhub BAUD=115200 PORT=1 MODE=SEND PROTOCOL=KER up.bin" Enter
    await "PCKERMIT: up.bin: "
    far_ended
    summary_shown up.bin sent
    arrived up.bin "$work/far" ;;
  cu)
    open_line_pair "$work" || fail "socat made no pty pair"
    # Run by root, cu runs its commands as uucp: the programs, the line and the receiving
    # folder must be open to uucp.
    mkdir "$work/bin"
    cp "$xferhub" "$drivers/DSZ" "$drivers/PCKERMIT" "$work/bin/"
    if [ "$(id -u)" -eq 0 ]; then
      chmod 755 "$work" "$work/bin"
      chmod 777 "$work/ours"
      chmod 644 "$work/ours/up.bin"
      chmod 666 "$(readlink -f "$work/line1")"
    fi
    own_line cu
    # The terminal stays open after cu, so that a failure shows what cu said.
    terminal "cd '$work/ours' && PATH='$work/bin':\$PATH XFERHUB_PORT1=stdin cu -l '$own_line_name' -s 115200; echo \"cu ended with \$?\"; sleep 60"
    await "Connected."
    # ~+ runs the command through sh with the line as its standard input and output; the test
    # adds its status, which cu shows only when it is not 0.
    # cu takes ~ as its escape only at the start of a line, and only once it reads the
    # terminal: a line end first, and the escape again until cu answers it.
    typed() {
      local try _
      for try in 1 2 3 4 5; do
        keys Enter
        sleep 0.3
        keys "~"
        keys "+"
        for _ in $(seq 30); do
          [ "$(shown | grep -cF -- "~+")" -ge "$1" ] && break 2
          sleep 0.1
        done
      done
      await "~+" "$1"
      keys "$2; echo \"xferhub ended: \$?\" >&2" Enter
      await "xferhub ended: [0-9]" "$1" -E
      shown | grep -qF "xferhub ended: 0" || fail "xferhub did not end with 0"
    }
    far_receives ZMO
    typed 1 "xferhub BAUD=115200 PORT=1 MODE=SEND PROTOCOL=ZMO up.bin"
    far_ended
    summary_shown up.bin sent
    arrived up.bin "$work/far"
    far_sends KER
    typed 2 "xferhub BAUD=115200 PORT=1 MODE=RECEIVE PROTOCOL=KER"
    far_ended
    summary_shown down.bin "stored as"
    arrived down.bin "$work/ours" ;;
  tio)
    open_line_pair "$work" || fail "socat made no pty pair"
    # tio has no command to run: it passes what comes on its socket to the line, and socat
    # makes that a TCP port on 127.0.0.1 for tcp:.
    terminal "exec tio --socket 'unix:$work/tio.sock' -b 115200 '$work/line1'"
    await "Connected"
    (exec socat -d -d TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork "UNIX-CONNECT:$work/tio.sock" 2>"$work/bridge.log") &
    started+=("$!")
    port=$(listening_port "$work/bridge.log") || fail "socat did not listen"
    export XFERHUB_PORT1=tcp:127.0.0.1:$port
    # tio takes what comes on its socket as typed keys, a line feed becoming a carriage return:
    # Kermit, which quotes control characters, goes out whole; anything comes in whole.
    far_receives KER
    ours SEND KER up.bin
    far_ended
    arrived up.bin "$work/far"
    far_sends ZMO
    ours RECEIVE ZMO
    far_ended
    arrived down.bin "$work/ours" ;;
  ser2net.telnet | ser2net.raw)
    open_line_pair "$work" || fail "socat made no pty pair"
    # A port free a moment ago: ser2net cannot tell which one the system gave it.
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    accepter=tcp,127.0.0.1,$port line=tcp:127.0.0.1:$port
    [ "$recipe" = ser2net.telnet ] && accepter=telnet,$accepter line=telnet:127.0.0.1:$port
    cat >"$work/ser2net.yaml" <<EOF
connection: &xferhub
    accepter: $accepter
    connector: serialdev,$(readlink -f "$work/line1"),115200n81,local
    options:
      kickolduser: true
EOF
    # -n: in the foreground, its pid the one started here; -u: no lock file.
    ser2net -n -u -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
    started+=("$!")
    for _ in $(seq 300); do
      python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && break
      sleep 0.1
    done
    export XFERHUB_PORT1=$line
    far_receives ZMO
    ours SEND ZMO up.bin
    far_ended
    arrived up.bin "$work/far"
    far_sends KER
    ours RECEIVE KER
    far_ended
    arrived down.bin "$work/ours" ;;
  telnetd-door)
    # telnetd speaks telnet to the caller and runs the door in place of login on a
    # pseudo-terminal, which is the door's line: XFERHUB_PORT1=stdin. Its standard error is that
    # terminal too, so the driver's lines go to a log. socat stands in for inetd (nofork: the
    # connection is telnetd's standard input and output); the caller is the real telnet client,
    # its plain program started once telnet is in character mode (tests/drivers/telnet_caller.py).
    call() {
      local mode=$1 status=0 board
      shift
      cat >"$work/door" <<EOF
#!/bin/sh
cd '$work/ours' || exit 1
PATH='$drivers':\$PATH XFERHUB_PORT1=stdin exec '$xferhub' BAUD=115200 PORT=1 MODE=$mode PROTOCOL=ZMO ${files:-} \
  2>>'$work/door.log'
EOF
      chmod 755 "$work/door"
      (exec timeout 60 socat -d -d TCP-LISTEN:0,bind=127.0.0.1 "SYSTEM:exec telnetd -h -E '$work/door',nofork" \
         2>"$work/board.log") &
      board=$!
      started+=("$board")
      port=$(listening_port "$work/board.log") || fail "socat did not listen"
      (cd "$work/far" && exec timeout 60 python3 "$here/telnet_caller.py" 127.0.0.1 "$port" -- "$@" 2>>"$work/far.log") ||
        status=$?
      [ "$status" -eq 0 ] || fail "the caller ended with $status"
      wait "$board" || status=$?
      [ "$status" -eq 0 ] || fail "telnetd ended with $status"
    }
    files=up.bin call SEND rz --zmodem
    arrived up.bin "$work/far"
    grep -qE "DSZ: up.bin: [0-9]+ bytes in .* sent" "$work/door.log" || fail "the door logged no summary for up.bin"
    files="" call RECEIVE sz --zmodem down.bin
    arrived down.bin "$work/ours"
    grep -qE "DSZ: down.bin: .* stored as down.bin" "$work/door.log" || fail "the door logged no summary for down.bin" ;;
  *) fail "unknown recipe $recipe" ;;
esac
echo "ok: $recipe"
