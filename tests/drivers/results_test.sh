#!/usr/bin/env bash
# Per-file results end to end: both ends run the built xferhub and drivers over their own pty
# pair, and each result is read back as a board reads it (DSZLOG by whitespace-separated
# fields), with the files on disk and the statuses.
#   results_test.sh XFERHUB DRIVERS_DIR SLOW_LINE CASE
# CASE: dszlog-P (a batch, or XMODEM one file each way), collision-P (a name that exists at
# the receiver), cut-off-P (the line lost mid-file), truncated-P (a file cut short while it is
# sent), symlink-P (a link in the receiving folder pointing outside), read-only (a receiving
# folder nobody may write), names (~/x and -k), progress (the progress line in tmux),
# unwritable-log (a DSZLOG that cannot be written), no-line (a send whose line is missing),
# forged-names-P (a bare sender's names hold line ends and terminal controls), leftover (the
# working folder of a receiver killed outright), hang-up-after-ZMO (the line lost right after
# the last file),
# too-big-P (a file of 4 GiB: refused before the line for ZMO, YMO and YMG, which carry 32 bits,
# and not for XM1 and KER; 4 GiB less one byte is never refused),
# slow-2400-KER (PCKERMIT through the slow line at 2400 bit/s, 20 ms each way),
# slow-1200-ZMO (a file at 1200 bit/s that takes longer between two of the receiver's answers
# than sz waits, unless the window fits the speed).
set -euo pipefail
xferhub=$1 drivers=$2 slow_line=$3 case=$4
protocol=${case##*-}

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test_steps.sh"
log_lines=8
slow_pid=""
stop_on_exit slow_pid
# The slow line, stopped, is gone before the folder goes.
settle() {
  [ -z "$slow_pid" ] || wait "$slow_pid" 2>/dev/null || true
  [ -S "$work/tmux" ] && tmux -S "$work/tmux" kill-server 2>/dev/null || true
  # The read-only case leaves folders nobody may write.
  chmod -R u+w "$work" 2>/dev/null || true
}
cleanup_steps+=(settle)

mkdir "$work/one" "$work/two"
unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=${XFERHUB_LINE_TIMEOUT:-20}

# The slow cable: 20 KB a second each way unless told, slow enough to watch a transfer or cut
# it off.
open_slow_line() {
  "$slow_line" "$work/line1" "$work/line2" "${1:-20000}" "${2:-0}" 2>"$work/slow-line.log" &
  slow_pid=$!
  for _ in $(seq 300); do
    if [ -L "$work/line1" ] && [ -L "$work/line2" ]; then
      export XFERHUB_PORT1="$work/line1" XFERHUB_PORT2="$work/line2"
      return 0
    fi
    sleep 0.1
  done
  fail "no slow line"
}

# xferhub in folder one (port 1) or two (port 2) with its own DSZLOG (run_end).
dsz_logs=$work

# Runs a receiver in $to and a sender in $from with the names given; sets send_status and
# receive_status.
send_files() {
  local from=$1 to=$2; shift 2
  local from_port=1 to_port=2
  [ "$from" = two ] && from_port=2 to_port=1
  receive_status=0 send_status=0
  run_end "$to" "$to_port" RECEIVE "${receive_names[@]}" & local receiver=$!
  run_end "$from" "$from_port" SEND "$@" || send_status=$?
  wait "$receiver" || receive_status=$?
}

# The DSZLOG of folder $1 as a board reads it (board_reads).
folder_reads() { board_reads "$work/$1-dsz.txt"; }

expect_log() {
  local folder=$1 expected=$2 got
  got=$(folder_reads "$folder")
  [ "$got" = "$expected" ] || fail "DSZLOG of $folder reads
$got
instead of
$expected"
}

size_of() { stat -c %s "$1"; }

xmodem=no
receive_names=()
case $protocol in XMO | XMC | XM1) xmodem=yes ;; esac
letters() {  # receive and send letters of a whole file
  case $protocol in ZMO) echo "Z z" ;; YMO | YMG) echo "B b" ;; *) echo "R S" ;; esac
}
read -r got_letter sent_letter <<<"$(letters)"

head -c 30000 /dev/urandom >"$work/one/first.bin"
printf 'a small one' >"$work/one/second.txt"
head -c 200000 /dev/urandom >"$work/one/big.bin"

case $case in
  dszlog-*)
    open_line_pair "$work" || fail "socat made no pty pair"
    if [ "$xmodem" = yes ]; then
      # One file each way; the receiver stores it under the name it was given.
      cp "$work/one/first.bin" "$work/two/back.bin"
      receive_names=(got.bin)
      send_files one two first.bin
      [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "statuses $send_status/$receive_status"
      send_files two one back.bin
      [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "statuses $send_status/$receive_status"
      expect_log one "S 30000 115200 first.bin
R $(size_of "$work/one/got.bin") 115200 got.bin"
      expect_log two "R $(size_of "$work/two/got.bin") 115200 got.bin
S 30000 115200 back.bin"
    else
      send_files one two first.bin second.txt big.bin
      [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "statuses $send_status/$receive_status"
      expect_log one "$sent_letter 30000 115200 first.bin
$sent_letter 11 115200 second.txt
$sent_letter 200000 115200 big.bin"
      expect_log two "$got_letter 30000 115200 first.bin
$got_letter 11 115200 second.txt
$got_letter 200000 115200 big.bin"
      for name in first.bin second.txt big.bin; do cmp "$work/one/$name" "$work/two/$name" || fail "$name differs"; done
    fi
    # The summary lines, one per file, on standard error also when it is no terminal.
    grep -q "first.bin: 30000 bytes in [0-9.]* s, [0-9]* bytes/s, sent" "$work/one-SEND.log" || fail "no summary line"
    grep -Eq ": [0-9]+ bytes in [0-9.]+ s, [0-9]+ bytes/s, stored as " "$work/two-RECEIVE.log" || fail "no summary line" ;;

  collision-*)
    open_line_pair "$work" || fail "socat made no pty pair"
    printf 'the old one' >"$work/two/first.bin"
    [ "$xmodem" = yes ] && receive_names=(first.bin)
    send_files one two first.bin
    [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "statuses $send_status/$receive_status"
    [ "$(cat "$work/two/first.bin")" = "the old one" ] || fail "the old file was overwritten"
    [ "$xmodem" = yes ] || cmp "$work/one/first.bin" "$work/two/first.bin.1" || fail "the new one is not first.bin.1"
    [ "$(folder_reads two)" = "$got_letter $(size_of "$work/two/first.bin.1") 115200 first.bin.1" ] ||
      fail "the log names: $(folder_reads two)"
    grep -q "stored as first.bin.1" "$work/two-RECEIVE.log" || fail "the summary does not name first.bin.1"
    [ "$(ls -A "$work/two")" = "$(printf 'first.bin\nfirst.bin.1')" ] || fail "left in the folder: $(ls -A "$work/two")" ;;

  cut-off-*)
    export XFERHUB_LINE_TIMEOUT=5
    open_slow_line
    [ "$xmodem" = yes ] && receive_names=(big.bin)
    ( sleep 3; kill "$slow_pid" ) &
    send_files one two big.bin
    [ "$send_status" -ne 0 ] && [ "$receive_status" -ne 0 ] || fail "statuses $send_status/$receive_status"
    read -r letter bytes _ name <<<"$(folder_reads one)"
    [[ $letter =~ ^[EL]$ ]] && [ "$bytes" -lt 200000 ] && [ "$name" = big.bin ] ||
      fail "the sender's log says $letter $bytes $name"
    [ -z "$(ls -A "$work/two")" ] || fail "left at the receiver: $(ls -A "$work/two")"
    while read -r letter bytes _ name; do
      [[ $letter =~ ^[EL]$ ]] && [ "$bytes" -lt 200000 ] || fail "the receiver's log says $letter $bytes $name"
    done <<<"$(folder_reads two 2>/dev/null || true)" ;;

  truncated-*)
    export XFERHUB_LINE_TIMEOUT=5  # the receiver waits out the silence after the sender gives up
    open_slow_line
    ( sleep 2; truncate -s 10000 "$work/one/big.bin" ) &
    send_files one two big.bin
    [ "$send_status" -ne 0 ] || fail "a file cut short while it was sent counted as sent"
    read -r letter bytes _ name <<<"$(folder_reads one)"
    [ "$letter" = E ] && [ "$name" = big.bin ] || fail "the sender's log says $letter $bytes $name"
    grep -q "big.bin: .*failed: changed while it was sent" "$work/one-SEND.log" || fail "no reason given" ;;

  symlink-*)
    open_line_pair "$work" || fail "socat made no pty pair"
    mkdir "$work/outside"
    ln -s ../outside/first.bin "$work/two/first.bin"
    [ "$xmodem" = yes ] && receive_names=(first.bin)
    send_files one two first.bin
    [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "statuses $send_status/$receive_status"
    [ -z "$(ls -A "$work/outside")" ] || fail "written outside the receiving folder"
    [ -L "$work/two/first.bin" ] || fail "the link was replaced"
    [ "$(folder_reads two)" = "$got_letter $(size_of "$work/two/first.bin.1") 115200 first.bin.1" ] ||
      fail "the log names: $(folder_reads two)" ;;

  read-only)
    protocol=ZMO
    open_line_pair "$work" || fail "socat made no pty pair"
    chmod 755 "$work"
    chmod 555 "$work/two"
    chmod 666 "$(readlink -f "$work/line2")"
    touch "$work/two-dsz.txt" "$work/two-RECEIVE.log" && chmod 666 "$work/two-dsz.txt" "$work/two-RECEIVE.log"
    # root writes wherever it likes: the receiver runs as nobody, from a copy of xferhub and the
    # drivers that nobody can reach (the clone may lie in a folder nobody may enter: /root).
    as_nobody=() receiver_xferhub=$xferhub receiver_path=$PATH
    if [ "$(id -u)" -eq 0 ]; then
      as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
      mkdir -m 755 "$work/programs"
      cp "$xferhub" "$work/programs/"
      find "$drivers" -maxdepth 1 -type f -perm -u+x -exec cp {} "$work/programs/" \;
      receiver_xferhub=$work/programs/${xferhub##*/} receiver_path=$work/programs:$PATH
    fi
    receive_status=0 send_status=0
    (cd "$work/two" && DSZLOG="$work/two-dsz.txt" TMPDIR=/tmp PATH="$receiver_path" exec timeout 120 "${as_nobody[@]}" \
       "$receiver_xferhub" BAUD=115200 PORT=2 MODE=RECEIVE PROTOCOL=ZMO </dev/null >"$work/two-RECEIVE.log" 2>&1) &
    receiver=$!
    run_end one 1 SEND first.bin || send_status=$?
    wait "$receiver" || receive_status=$?
    [ "$receive_status" -ne 0 ] || fail "a receiver that stored nothing ended with 0"
    [ -z "$(ls -A "$work/two")" ] || fail "stored in a read-only folder: $(ls -A "$work/two")"
    read -r letter bytes _ name <<<"$(folder_reads two)"
    [ "$letter" = E ] && [ "$name" = first.bin ] || fail "the receiver's log says $letter $bytes $name"
    grep -q "first.bin: .*failed: cannot store" "$work/two-RECEIVE.log" || fail "no reason given" ;;

  names)
    # ~/x is a folder named ~ here, never the home folder; -k is a file, never a switch.
    open_line_pair "$work" || fail "socat made no pty pair"
    mkdir "$work/home" "$work/one/~"
    printf 'the home folder' >"$work/home/x"
    printf 'the folder named ~' >"$work/one/~/x"
    printf 'a file named -k' >"$work/one/-k"
    export HOME="$work/home"
    for protocol in KER ZMO; do
      send_files one two '~/x'
      [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "$protocol ~/x: statuses $send_status/$receive_status"
      [ "$(cat "$work/two/x")" = "the folder named ~" ] || fail "$protocol sent $(cat "$work/two/x")"
      rm "$work/two/x"
    done
    protocol=XMC receive_names=(k.bin)
    send_files one two -k
    [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "XMC -k: statuses $send_status/$receive_status"
    [ "$(tr -d '\032' <"$work/two/k.bin")" = "a file named -k" ] || fail "XMC -k sent the wrong file"
    # Two names for XMODEM, the first of them no switch: refused before the line is touched.
    status=0
    run_end one 1 SEND -k first.bin || status=$?
    [ "$status" -eq 2 ] || fail "MODE=S PROTOCOL=XMC -k first.bin ended with $status"
    grep -q "XMODEM sends one file at a time" "$work/one-SEND.log" || fail "not refused as two files" ;;

  progress)
    protocol=ZMO
    open_slow_line
    run_end two 2 RECEIVE & receiver=$!
    # The sender's standard error is a terminal: tmux's, on the test's own socket.
    tmux -S "$work/tmux" new-session -d -x 150 -y 10 \
      "cd '$work/one' && PATH='$PATH' XFERHUB_PORT1='$work/line1' '$xferhub' BAUD=115200 PORT=1 MODE=S PROTOCOL=ZMO big.bin second.txt </dev/null >/dev/null; echo status=\$?; sleep 60"
    seen=""
    for _ in $(seq 100); do
      screen=$(tmux -S "$work/tmux" capture-pane -p)
      if grep -Eq '^big\.bin  [0-9]+/200000 bytes  [0-9]+ bytes/s  [0-9]+:[0-9][0-9] left$' <<<"$screen"; then
        seen=yes
        break
      fi
      sleep 0.1
    done
    [ -n "$seen" ] || fail "no progress line on the terminal: $screen"
    # The line is updated in place: the bytes grow and no second row appears.
    first=$(grep -Eo '^big\.bin  [0-9]+' <<<"$screen" | grep -Eo '[0-9]+$')
    sleep 1
    screen=$(tmux -S "$work/tmux" capture-pane -p)
    now=$(grep -Eo '^big\.bin  [0-9]+' <<<"$screen" | grep -Eo '[0-9]+$' || echo 0)
    [ "$(grep -c 'bytes/s' <<<"$screen")" -eq 1 ] || fail "more than one progress row: $screen"
    [ "$now" -gt "$first" ] || fail "the progress line did not move ($first, then $now)"
    for _ in $(seq 300); do
      screen=$(tmux -S "$work/tmux" capture-pane -p)
      grep -q '^status=' <<<"$screen" && break
      sleep 0.1
    done
    wait "$receiver" || fail "the receiver failed"
    grep -Eq '^DSZ: big\.bin: 200000 bytes in [0-9.]+ s, [0-9]+ bytes/s, sent$' <<<"$screen" || fail "no summary: $screen"
    grep -Eq '^DSZ: second\.txt: 11 bytes in [0-9.]+ s, [0-9]+ bytes/s, sent$' <<<"$screen" || fail "no summary: $screen"
    grep -q '^status=0$' <<<"$screen" || fail "the send failed: $screen"
    ! grep -q 'Bytes Sent\|Sending' <<<"$screen" || fail "sz's own screen output reached the terminal: $screen" ;;

  unwritable-log)
    protocol=ZMO
    open_line_pair "$work" || fail "socat made no pty pair"
    dsz_logs=$work/no-such-folder
    send_files one two first.bin
    [ "$send_status" -eq 1 ] && [ "$receive_status" -eq 1 ] || fail "statuses $send_status/$receive_status"
    for end in one-SEND two-RECEIVE; do
      tail -1 "$work/$end.log" | grep -q "^DSZ: cannot open DSZLOG $dsz_logs/.*: No such file or directory$" ||
        fail "$end does not say why: $(tail -1 "$work/$end.log")"
    done
    cmp "$work/one/first.bin" "$work/two/first.bin" || fail "the file itself did not arrive" ;;

  forged-names-*)
    log_lines=30
    # A stranger's sender (the bare program) offers names built to forge a DSZLOG line, move
    # the cursor and ring the bell: one whole file, and one cut off under way. Each gets one
    # line of DSZLOG and one summary line, the names' control characters made _.
    export XFERHUB_LINE_TIMEOUT=4
    open_line_pair "$work" || fail "socat made no pty pair"
    forged=$'a\nZ 999999 38400 bps 3324 cps   0 errors    66 1024 forged.zip 0\n\e[2J\a\rb\t.txt'
    shown='a_Z 999999 38400 bps 3324 cps   0 errors    66 1024 forged.zip 0__[2J__b_.txt'
    mkdir "$work/raw"
    # The cut-off file is the second: the sender dies once some of it has arrived. zmodem
    # sends the names of files; kermit names them itself (\10 is LF, \27 ESC, \7 BEL ...).
    printf 'forged' >"$work/raw/$forged"
    truncate -s 4095M "$work/raw/cut$forged"
    kermit_name='a\10Z 999999 38400 bps 3324 cps   0 errors    66 1024 forged.zip 0\10\27[2J\7\13b\9.txt'
    whole=$shown cut=cut$shown
    if [ "$protocol" = KER ]; then
      mv "$work/raw/$forged" "$work/raw/f" && mv "$work/raw/cut$forged" "$work/raw/cut"
      whole="{$shown}" cut="{cut$shown}"  # kermit keeps the braces around a name that holds blanks
    fi
    # kermit receives in the temporary folder: the cut-off file is watched for there too.
    mkdir -p "$work/tmp"
    TMPDIR="$work/tmp" run_end two 2 RECEIVE & receiver=$!
    (cd "$work/raw" && case $protocol in
      ZMO) exec sz --zmodem "$forged" "cut$forged" <"$work/line1" >"$work/line1" 2>"$work/raw-sender.log" ;;
      KER) exec kermit -Y -H -B -q -i -l "$work/line1" -C "set file names literal, add send-list f binary \
             {$kermit_name}, add send-list cut binary {cut$kermit_name}, send, exit" >"$work/raw-sender.log" 2>&1 ;;
    esac) & sender=$!
    for _ in $(seq 300); do
      [ -n "$(find "$work/two" "$work/tmp" -name '*cut*' -size +100k 2>/dev/null)" ] && break
      sleep 0.1
    done
    kill -KILL "$sender" 2>/dev/null || fail "the sender ended before the cut-off file was under way"
    wait "$sender" 2>/dev/null || true
    receive_status=0
    wait "$receiver" || receive_status=$?
    [ "$receive_status" -eq 1 ] || fail "the receiver ended with $receive_status"
    [ "$(cat "$work/two/$whole")" = forged ] || fail "the whole file is not stored as $whole: $(ls -b "$work/two")"
    # Two lines, each with its fields and the name, its own blanks kept, before the serial number.
    mapfile -t lines <"$work/two-dsz.txt"
    [ "${#lines[@]}" -eq 2 ] || fail "DSZLOG has ${#lines[@]} lines: $(cat -A "$work/two-dsz.txt")"
    fields='\ +([0-9]+)\ +[0-9]+\ bps\ +[0-9]+\ cps\ +[0-9]+\ errors\ +[0-9]+\ +[0-9]+\ (.*)\ 0$'
    [[ ${lines[0]} =~ ^$got_letter$fields ]] && [ "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" = "6 $whole" ] ||
      fail "the whole file's log line reads ${lines[0]}"
    [[ ${lines[1]} =~ ^[EL]$fields ]] && [ "${BASH_REMATCH[2]}" = "$cut" ] ||
      fail "the cut-off file's log line reads ${lines[1]}"
    # Nothing of the names reaches the terminal as a control: no ESC, BEL, CR or tab.
    ! grep -E '^(DSZ|PCKERMIT): ' "$work/two-RECEIVE.log" | grep -q $'[\e\a\r\t]' ||
      fail "control characters on standard error: $(cat -A "$work/two-RECEIVE.log")"
    grep -qF "$whole: 6 bytes in " "$work/two-RECEIVE.log" || fail "no summary line for the whole file" ;;

  hang-up-after-ZMO)
    # A bare sz on a pty that closes as soon as sz is done (socat's SYSTEM): the line hangs up
    # right after the last file, before any goodbye. Every file is whole: the status is 0.
    socat pty,raw,echo=0,link="$work/line2" SYSTEM:"cd '$work/one' && exec sz --zmodem first.bin second.txt",pty,raw,echo=0 \
      2>"$work/socat-sz.log" &
    slow_pid=$!  # stopped on exit with the slow line's step
    for _ in $(seq 300); do [ -e "$work/line2" ] && break; sleep 0.1; done
    export XFERHUB_PORT2="$work/line2"
    receive_status=0
    run_end two 2 RECEIVE || receive_status=$?
    [ "$receive_status" -eq 0 ] || fail "every file stored whole, and the receiver ended with $receive_status"
    expect_log two "Z 30000 115200 first.bin
Z 11 115200 second.txt" ;;

  leftover)
    # A receiver killed outright leaves its working folder, with the partial file in it; the
    # next run there removes it once it has been quiet for 10 s, and says so.
    protocol=ZMO
    open_line_pair "$work" || fail "socat made no pty pair"
    (cd "$work/two" && exec "$drivers/DSZ" port 2 speed 115200 rz </dev/null >"$work/killed.log" 2>&1) & killed=$!
    truncate -s 1G "$work/one/huge.bin"  # sparse: long enough to be killed under way
    (cd "$work/one" && exec sz --zmodem huge.bin <"$work/line1" >"$work/line1" 2>/dev/null) & sender=$!
    for _ in $(seq 300); do
      [ -n "$(find "$work/two" -name huge.bin -size +0c 2>/dev/null)" ] && break
      sleep 0.1
    done
    # Killed outright too: told to stop, sz would send its cancel into a line nobody reads.
    kill -KILL "$killed"; kill -KILL "$sender" 2>/dev/null || true
    wait "$killed" "$sender" 2>/dev/null || true
    left=$(find "$work/two" -maxdepth 1 -name '.xferhub-*')
    [ -n "$left" ] || fail "no working folder left behind to find"
    sleep 11
    XFERHUB_LINE_TIMEOUT=1 run_end two 2 RECEIVE || true
    grep -qF "DSZ: removed ./${left##*/}, the working folder of a run that is gone" "$work/two-RECEIVE.log" ||
      fail "the next run did not say it removed $left"
    [ -z "$(ls -A "$work/two")" ] || fail "left in the receiving folder: $(ls -A "$work/two")" ;;

  slow-1200-*)
    # 12 KB at 1200 bit/s, 120 bytes a second as a serial line moves them: about 100 s, and
    # more than 8 KB, which took longer between two answers than sz waits with a fixed window.
    unset XFERHUB_LINE_TIMEOUT
    baud=1200 hang_limit=250
    open_slow_line 120
    head -c 12288 /dev/urandom >"$work/one/slow.bin"
    send_files one two slow.bin
    [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "statuses $send_status/$receive_status"
    cmp "$work/one/slow.bin" "$work/two/slow.bin" || fail "slow.bin differs"
    expect_log one "$sent_letter 12288 1200 slow.bin"
    expect_log two "$got_letter 12288 1200 slow.bin" ;;

  slow-2400-KER)
    # 4 KB through PCKERMIT at 2400 bit/s with 20 ms each way: kermit's own packets (4000
    # bytes, 30 ahead) and its 8 s timeout retried before a packet had crossed the line.
    baud=2400 hang_limit=100
    open_slow_line 240 20
    head -c 4096 /dev/urandom >"$work/one/slow.bin"
    send_files one two slow.bin
    [ "$send_status" -eq 0 ] && [ "$receive_status" -eq 0 ] || fail "statuses $send_status/$receive_status"
    cmp "$work/one/slow.bin" "$work/two/slow.bin" || fail "slow.bin differs"
    expect_log one "$sent_letter 4096 2400 slow.bin"
    expect_log two "$got_letter 4096 2400 slow.bin" ;;

  no-line)
    protocol=KER
    export XFERHUB_PORT1="$work/no-such-line"
    status=0
    run_end one 1 SEND first.bin second.txt || status=$?
    [ "$status" -eq 1 ] || fail "a send without its line ended with $status"
    expect_log one "E 0 115200 first.bin
E 0 115200 second.txt" ;;

  too-big-*)
    # The line does not exist: a file refused for its size is refused before it is opened, and
    # any other fails there. Sparse files: no disk.
    export XFERHUB_PORT1="$work/no-such-line"
    truncate -s 4G "$work/one/big.img"
    truncate -s 4294967295 "$work/one/under.img"
    names=(first.bin big.img second.txt) expected_log=""
    [ "$xmodem" = yes ] && names=(big.img)
    for name in "${names[@]}"; do expected_log+="E 0 115200 $name"$'\n'; done
    status=0
    run_end one 1 SEND "${names[@]}" || status=$?
    [ "$status" -eq 1 ] || fail "a send of 4 GiB ended with $status"
    expect_log one "${expected_log%$'\n'}"
    said=$(tail -1 "$work/one-SEND.log")
    case $protocol in
      ZMO) expected="DSZ: big.img is 4294967296 bytes; ZMODEM carries at most 4294967295" ;;
      YMO | YMG) expected="DSZ: big.img is 4294967296 bytes; YMODEM carries at most 4294967295" ;;
      *) expected="" ;;
    esac
    if [ -n "$expected" ]; then
      [ "$said" = "$expected" ] || fail "refused with: $said"
    else
      [[ $said == *no-such-line* ]] || fail "4 GiB was refused: $said"
    fi
    # One byte less goes as far as the line.
    rm "$work/one-dsz.txt"
    status=0
    run_end one 1 SEND under.img || status=$?
    [ "$status" -eq 1 ] && [[ $(tail -1 "$work/one-SEND.log") == *no-such-line* ]] ||
      fail "4 GiB less one byte ended with $status: $(tail -1 "$work/one-SEND.log")"
    expect_log one "E 0 115200 under.img" ;;

  *) fail "unknown case $case" ;;
esac
echo "ok: $case"
