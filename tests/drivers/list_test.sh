#!/usr/bin/env bash
# A board's own list of files (@LIST), end to end: xferhub is given "@LIST" as its one name and
# the driver sends every file the list names, in one batch, over a fresh pty pair.
#   list_test.sh XFERHUB DRIVERS_DIR CASE
# CASE: ZMO-4, ZMO-200, ZMO-3000 (against plain rz), KER-4, KER-200 (against plain kermit -r), SEA-4,
# MLI-4, JBA-4, YMG-4 (against a second xferhub receiving): the files, names with blanks, given
# by absolute paths in a CR LF list, arrive byte-identical, and the sender's DSZLOG has one line
# per file naming it as the list does. unreadable, empty, punter: status 2, one line, nothing
# on the line.
set -euo pipefail
xferhub=$1 drivers=$2 case=$3

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test_steps.sh"

mkdir "$work/one" "$work/two" "$work/files"
open_line_pair "$work" || fail "socat made no pty pair"
unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=${XFERHUB_LINE_TIMEOUT:-20}

# What the script starts in the background, stopped by process id when it ends.
started=()
stop_on_exit started

# COUNT files of 0 to 3000 random bytes under $work/files, every third name with blanks, listed
# by absolute path, CR LF, in one/board.lst.
make_files() {
  local count=$1 index name
  : >"$work/one/board.lst"
  for index in $(seq "$count"); do
    name="file $index.bin"
    [ $((index % 3)) -eq 0 ] && name="q$index.dat"
    head -c $(((index * 977) % 3001)) /dev/urandom >"$work/files/$name"
    printf '%s\r\n' "$work/files/$name" >>"$work/one/board.lst"
  done
}

# Every listed file is in folder two as it was sent, nothing else is, and DSZLOG has one
# line per file, naming it as the list does.
check_arrived() {
  local count=$1 path
  while IFS= read -r path; do
    path=${path%$'\r'}
    cmp "$path" "$work/two/$(basename "$path")" || fail "$(basename "$path") did not arrive as sent"
    grep -qF " $path 0" "$work/dsz.log" || fail "DSZLOG does not name $path"
  done <"$work/one/board.lst"
  [ "$(ls "$work/two" | wc -l)" -eq "$count" ] || fail "$(ls "$work/two" | wc -l) files arrived, not $count"
  [ "$(wc -l <"$work/dsz.log")" -eq "$count" ] || fail "DSZLOG has $(wc -l <"$work/dsz.log") lines, not $count"
  [ -z "$(grep -v '^[zbS] ' "$work/dsz.log")" ] || fail "DSZLOG holds a failed file: $(grep -v '^[zbS] ' "$work/dsz.log")"
}

# Sends one/board.lst with PROTOCOL $1 to the far end the rest of the words run in folder two.
send_list() {
  local protocol=$1; shift
  local far_status=0 send_status=0
  (cd "$work/two" && exec timeout 120 "$@" <"$work/line2" >"$work/line2" 2>"$work/far-end.log") & local far=$!
  started+=("$far")
  DSZLOG="$work/dsz.log" run_end one 1 SEND @board.lst || send_status=$?
  wait "$far" || far_status=$?
  [ "$send_status" -eq 0 ] || fail "xferhub SEND ended with $send_status"
  [ "$far_status" -eq 0 ] || fail "the far end ended with $far_status"
}

# A refused list: status 2, one line on standard error naming the reason, and nothing on the
# line: a byte written behind it is the first the far end reads.
refused() {
  local protocol=$1 expected=$2 status=0
  cat "$work/line2" >"$work/line-bytes" & local reader=$!
  started+=("$reader")
  (cd "$work/one" && exec timeout 60 env DSZLOG="$work/dsz.log" "$xferhub" BAUD=115200 PORT=1 MODE=SEND \
     PROTOCOL="$protocol" @board.lst </dev/null >"$work/out.log" 2>"$work/err.log") || status=$?
  [ "$status" -eq 2 ] || fail "$protocol with $case ended with $status"
  [ "$(wc -l <"$work/err.log")" -eq 1 ] || fail "not one line: $(cat "$work/err.log")"
  grep -qF "$expected" "$work/err.log" || fail "said: $(cat "$work/err.log")"
  [ ! -e "$work/dsz.log" ] || fail "DSZLOG was written: $(cat "$work/dsz.log")"
  printf 'MARK' >"$work/line1"
  until [ -s "$work/line-bytes" ] && [ "$(tail -c 4 "$work/line-bytes")" = MARK ]; do
    kill -0 "$reader" 2>/dev/null || fail "the line's reader is gone"
    sleep 0.05
  done
  [ "$(cat "$work/line-bytes")" = MARK ] || fail "bytes went on the line: $(od -c "$work/line-bytes" | head -3)"
}

case $case in
  ZMO-4 | ZMO-200 | ZMO-3000)
    make_files "${case#ZMO-}"
    send_list ZMO rz
    check_arrived "${case#ZMO-}" ;;
  KER-4 | KER-200)
    make_files "${case#KER-}"
    send_list KER kermit -Y -H -B -q -i -l "$work/line2" -C "set carrier-watch off, receive, exit"
    check_arrived "${case#KER-}" ;;
  SEA-4 | MLI-4 | JBA-4 | YMG-4)
    protocol=${case%-4}
    make_files 4
    receive_status=0
    run_end two 2 RECEIVE "$protocol" & receiver=$!
    started+=("$receiver")
    DSZLOG="$work/dsz.log" run_end one 1 SEND @board.lst || fail "xferhub SEND ended with $?"
    wait "$receiver" || receive_status=$?
    [ "$receive_status" -eq 0 ] || fail "xferhub RECEIVE ended with $receive_status"
    check_arrived 4 ;;
  unreadable)
    refused ZMO "DSZ: cannot read the list @board.lst: No such file or directory" ;;
  empty)
    printf '\r\n\n' >"$work/one/board.lst"
    refused KER "PCKERMIT: the list @board.lst names no file" ;;
  punter)
    make_files 2
    refused PUN "PUNTER: Punter C1 sends one file at a time, not a list" ;;
  *) fail "unknown case $case" ;;
esac
echo "ok: $case"
