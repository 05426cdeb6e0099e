#!/usr/bin/env bash
# One end-to-end transfer case over a fresh pair of connected pseudo-terminals: both ends run
# the built xferhub, which runs the built DSZ or PCKERMIT through /bin/sh.
#   transfer_test.sh XFERHUB DRIVERS_DIR PROTOCOL CASE
# CASE: small-1to2, small-2to1 (a small text file, each way), big (1 MB of random bytes),
# batch (several files), batch-refused (XMODEM carries one file), no-peer-send,
# no-peer-receive, missing-file, hostile-names (a raw sender offers ../ and absolute names),
# blank-name (a name holding a blank and a quote, given to xferhub as one argument), edges (an
# empty file and the sizes either side of a full block: one transfer each where a single file
# travels, one batch otherwise).
set -euo pipefail
xferhub=$1 drivers=$2 protocol=$3 case=$4

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
source "$(dirname "${BASH_SOURCE[0]}")/test_steps.sh"

mkdir "$work/one" "$work/two"
open_line_pair "$work" || fail "socat made no pty pair"

unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=${XFERHUB_LINE_TIMEOUT:-20}

# Sends the named files of folder $1 to the other folder; both ends must succeed.
transfer() {
  local from=$1; shift
  local to=two from_port=1 to_port=2
  if [ "$from" = two ]; then to=one from_port=2 to_port=1; fi
  local receive_status=0 send_status=0
  run_end "$to" "$to_port" RECEIVE "${receive_names[@]}" & local receiver=$!
  run_end "$from" "$from_port" SEND "$@" || send_status=$?
  wait "$receiver" || receive_status=$?
  [ "$send_status" -eq 0 ] || fail "xferhub SEND ended with $send_status"
  [ "$receive_status" -eq 0 ] || fail "xferhub RECEIVE ended with $receive_status"
  for name in "$@"; do
    if [ "$padded" = yes ]; then same_but_padding "$work/$from/$name" "$work/$to/${receive_names[0]}"
    elif [ "$xmodem" = yes ]; then cmp "$work/$from/$name" "$work/$to/${receive_names[0]}" || fail "$name differs"
    else cmp "$work/$from/$name" "$work/$to/$name" || fail "$name did not arrive as sent"; fi
  done
}

# XMODEM fills the last block with Ctrl-Z: the received file is the sent one, then fewer
# Ctrl-Z bytes than a block holds.
same_but_padding() {
  local sent=$1 received=$2
  local sent_size received_size
  sent_size=$(stat -c %s "$sent"); received_size=$(stat -c %s "$received") || fail "nothing received"
  cmp -n "$sent_size" "$sent" "$received" || fail "$(basename "$sent") did not arrive as sent"
  [ $((received_size - sent_size)) -lt 1024 ] || fail "more than a block of padding"
  [ -z "$(tail -c +$((sent_size + 1)) "$received" | tr -d '\032')" ] || fail "padding is not Ctrl-Z"
}

# Ends with a non-zero status within the bound.
fails_in_time() {
  local started=$SECONDS status=0
  "$@" || status=$?
  [ "$status" -ne 0 ] || fail "$* succeeded"
  [ $((SECONDS - started)) -le 15 ] || fail "$* took $((SECONDS - started)) s to fail"
  echo "failed as it should, status $status"
}

# xmodem: no name travels, the receiver names its one file (XMODEM and the single-file
# protocols of the drivers' own engines); padded: the last block is filled with Ctrl-Z.
xmodem=no padded=no
case $protocol in XMO | XMC | XM1 | WXM) xmodem=yes padded=yes ;; PUN | JMO) xmodem=yes ;; esac
receive_names=()

printf 'Hello over the line.\r\nSecond line, no padding in sight\n' >"$work/one/Notes.TXT"
cp "$work/one/Notes.TXT" "$work/two/Notes.TXT"
head -c 1048576 /dev/urandom >"$work/one/random.bin"
printf 'a small one' >"$work/one/first.txt"
head -c 5000 /dev/urandom >"$work/one/SECOND.DAT"
# Reaches sh single-quoted by xferhub, and the drivers as one word.
odd_name='it'"'"'s&$HOME.txt'
printf 'shell syntax in the name' >"$work/one/$odd_name"
rm "$work/two/Notes.TXT"

case $case in
  small-1to2)
    [ "$xmodem" = yes ] && receive_names=(Notes.TXT)
    transfer one Notes.TXT ;;
  small-2to1)
    cp "$work/one/Notes.TXT" "$work/two/" && rm "$work/one/Notes.TXT"
    [ "$xmodem" = yes ] && receive_names=(Notes.TXT)
    transfer two Notes.TXT ;;
  big)
    [ "$xmodem" = yes ] && receive_names=(random.bin)
    transfer one random.bin
    cmp "$work/one/random.bin" "$work/two/random.bin" || fail "random.bin differs" ;;
  batch)
    transfer one first.txt SECOND.DAT "$odd_name" random.bin
    [ "$(ls "$work/two" | wc -l)" -eq 4 ] || fail "other files than the batch arrived: $(ls "$work/two")" ;;
  batch-refused)
    fails_in_time run_end one 1 SEND first.txt SECOND.DAT
    fails_in_time run_end two 2 RECEIVE first.txt SECOND.DAT ;;
  no-peer-send)
    export XFERHUB_LINE_TIMEOUT=3
    fails_in_time run_end one 1 SEND Notes.TXT ;;
  no-peer-receive)
    export XFERHUB_LINE_TIMEOUT=3
    [ "$xmodem" = yes ] && receive_names=(Notes.TXT)
    fails_in_time run_end two 2 RECEIVE "${receive_names[@]}" ;;
  edges)
    case $protocol in PUN) sizes=(0 248 249) ;; YMG) sizes=(0 1024 1025) ;; *) fail "no block edges for $protocol" ;; esac
    names=()
    for size in "${sizes[@]}"; do
      head -c "$size" /dev/urandom >"$work/one/edge-$size.bin"
      names+=("edge-$size.bin")
    done
    if [ "$xmodem" = yes ]; then
      for name in "${names[@]}"; do receive_names=("$name") && transfer one "$name"; done
    else
      transfer one "${names[@]}"
    fi
    [ "$(ls "$work/two" | tr '\n' ' ')" = "${names[*]} " ] || fail "arrived as: $(ls "$work/two")" ;;
  missing-file)
    fails_in_time run_end one 1 SEND not-there.txt ;;
  blank-name)
    printf 'a name as Linux users write them' >"$work/one/my file's.txt"
    transfer one "my file's.txt"
    [ "$(ls "$work/two")" = "my file's.txt" ] || fail "arrived as: $(ls "$work/two")" ;;
  hostile-names)
    # The sender is the bare transfer program, asked to send paths as names; whatever the
    # receiving end does with them, nothing may land outside its folder.
    mkdir "$work/one/deeper"
    printf 'escape attempt' >"$work/one/escape.txt"
    run_end two 2 RECEIVE & receiver=$!
    case $protocol in
      ZMO) (cd "$work/one/deeper" && timeout 10 sz --zmodem --full-path ../escape.txt "$work/one/escape.txt" \
              <"$work/line1" >"$work/line1" 2>"$work/raw-sender.log") || true ;;
      KER) (cd "$work/one/deeper" && timeout 20 kermit -Y -H -B -q -i -P -l "$work/line1" -C \
              "set send pathnames absolute, send /as-name:../escape.txt ../escape.txt, exit" >"$work/raw-sender.log" 2>&1) || true ;;
    esac
    receive_status=0
    wait "$receiver" || receive_status=$?
    [ ! -e "$work/escape.txt" ] || fail "a received file landed outside the receiving folder"
    [ -z "$(find "$work/one" -newer "$work/one/escape.txt" -type f)" ] || fail "the sender's folder was written to"
    if [ "$protocol" = ZMO ]; then
      # rz refuses such names outright, and says so in its status.
      [ "$receive_status" -ne 0 ] || fail "rz accepted a path as a name"
      [ -z "$(ls -A "$work/two")" ] || fail "rz stored something: $(ls -A "$work/two")"
    else
      # Kermit keeps the name and drops the path.
      [ "$receive_status" -eq 0 ] || fail "kermit receive ended with $receive_status"
      cmp "$work/one/escape.txt" "$work/two/escape.txt" || fail "escape.txt did not arrive in the folder"
    fi ;;
  *) fail "unknown case $case" ;;
esac
echo "ok: $protocol $case"
