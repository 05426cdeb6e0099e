#!/usr/bin/env bash
# CLINK and MLINK against far ends over a pty pair: plain lrzsz, python3-xmodem, and SEAlink as
# SEA's own code ends its batches (tests/drivers/sealink_far_end.py, the tests' own).
#   sealink_peer_test.sh DRIVERS_DIR CASE [BAUD]
# CASE:
#   xmodem-fallback    CLINK T to plain rz --xmodem --with-crc, which does not speak SEAlink:
#                      block 0 is taken for a repeat, the bare ACKs keep the sender at one block
#                      at a time, and the file arrives whole, padded with SUB to a block
#   sea-receive        CLINK T to SEA's receiver, which NAKs every EOT once: both ends satisfied
#   sea-send-repeats   CLINK R from a sender that sends EOT until it is ACKed
#   sea-send-once      CLINK R from a sender that sends one EOT and waits for the ACK
#   sea-send-no-end    CLINK R from a sender that sends nothing after its last file
#   sea-abort          CLINK R from an Overdrive sender that breaks off its second file: status 1,
#                      the first file stored whole, and the message says so
#   eot-CLINK, eot-MLINK   a single EOT where block 0 would come: status 1, "no file came"
#   mlink-to-sea, mlink-to-xmodem, mlink-from-sea, mlink-from-xmodem
#                      MLINK against SEAlink and plain XMODEM far ends: status 1, one clear line
# BAUD above 2400 also asks for Overdrive in the fall-back case, which the plain receiver never grants.
set -euo pipefail
drivers=$1 case=$2 baud=${3:-115200}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/far_end.sh"

export XFERHUB_LINE_TIMEOUT=20
mkdir "$work/ours" "$work/far"
# Sizes that are not a multiple of 128, so that padding would show.
head -c 100001 /dev/urandom >"$work/far/A.BIN"
head -c 3001 /dev/urandom >"$work/far/B.BIN"
cp "$work/far/A.BIN" "$work/far/B.BIN" "$work/ours/"

open_line_pair "$work" || fail "socat made no pty pair"

# Debian's python3, where python3-xmodem is.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
# The far end in the background on line2: far_end MODE ARGS...
far_end() {
  (cd "$work/far" && exec timeout 120 "$python" "$here/sealink_far_end.py" "$work/line2" "$@") >"$work/far.log" 2>&1 &
  far_pid=$!
}
# Our driver in the foreground on line1: ours DRIVER ARGS...; its status in $status.
ours() {
  status=0
  (cd "$work/ours" && exec timeout 120 "$drivers/$1" "${@:2}") >"$work/ours.log" 2>&1 || status=$?
}
# Waits for the far end's verdict ("far end: done" when it was satisfied), which it gives while
# it still holds the line, then stops it; 0 in $far when it was satisfied, else 1. A far end
# that gave none (python3-xmodem's, lrzsz) is waited for.
far_status() {
  far=0
  if [ "${1:-}" = exits ]; then
    wait "$far_pid" || far=$?
  else
    while ! grep -q '^far end: ' "$work/far.log" && kill -0 "$far_pid" 2>/dev/null; do sleep 0.1; done
    grep -q '^far end: done$' "$work/far.log" || far=1
    kill "$far_pid" 2>/dev/null || true
    wait "$far_pid" 2>/dev/null || true
  fi
  far_pid=""
}
same() { cmp "$work/far/$1" "$work/ours/$1" || fail "$1 differs"; }

case $case in
  xmodem-fallback)
    rm "$work/far/A.BIN"
    # lrzsz flushes its terminal, which on a pty throws away what the other end has not read yet:
    # behind socat it has a socket pair instead, as the drivers give it.
    (cd "$work/far" && exec timeout 120 socat "OPEN:$work/line2,raw,echo=0" \
       "SYSTEM:exec rz --xmodem --with-crc A.BIN" 2>"$work/far.log") &
    far_pid=$!
    ours CLINK /P1 "/B$baud" T A.BIN
    far_status exits
    [ "$far" -eq 0 ] || fail "rz ended with status $far"
    [ "$status" -eq 0 ] || fail "CLINK ended with status $status"
    size=$(stat -c %s "$work/ours/A.BIN")
    padded=$(( (size + 127) / 128 * 128 ))
    [ "$(stat -c %s "$work/far/A.BIN")" -eq "$padded" ] || fail "rz stored $(stat -c %s "$work/far/A.BIN") bytes, not $padded"
    cmp -n "$size" "$work/ours/A.BIN" "$work/far/A.BIN" || fail "the file differs"
    tail -c +"$((size + 1))" "$work/far/A.BIN" | python3 -c '
import sys
pad = sys.stdin.buffer.read()
sys.exit(0 if pad == b"\x1a" * len(pad) else 1)' || fail "the padding is not SUB"
    ;;
  sea-receive)
    rm "$work/far/A.BIN" "$work/far/B.BIN"
    far_end receive "$work/far"
    ours CLINK /P1 "/B$baud" T A.BIN B.BIN
    far_status
    [ "$status" -eq 0 ] || fail "CLINK T ended with status $status"
    [ "$far" -eq 0 ] || fail "SEA's receiver was not satisfied (status $far)"
    same A.BIN
    same B.BIN
    ;;
  sea-send-repeats|sea-send-once|sea-send-no-end)
    rm "$work/ours/A.BIN" "$work/ours/B.BIN"
    far_end send "${case#sea-send-}" A.BIN B.BIN
    ours CLINK /P1 "/B$baud" R
    far_status
    [ "$status" -eq 0 ] || fail "CLINK R ended with status $status"
    [ "$far" -eq 0 ] || fail "the sender was not satisfied (status $far)"
    same A.BIN
    same B.BIN
    ;;
  sea-abort)
    rm "$work/ours/A.BIN" "$work/ours/B.BIN"
    far_end send abort A.BIN B.BIN
    ours CLINK /P1 "/B$baud" R
    far_status
    [ "$status" -eq 1 ] || fail "CLINK R ended with status $status, not 1"
    same A.BIN
    [ ! -e "$work/ours/B.BIN" ] || fail "the broken-off B.BIN was stored"
    grep -q "B.BIN did not arrive whole: the sender cancelled (1 file before it arrived whole)" "$work/ours.log" \
      || fail "CLINK R did not say that A.BIN came whole and B.BIN did not"
    ;;
  eot-CLINK|eot-MLINK)
    rm "$work/ours/A.BIN" "$work/ours/B.BIN"
    far_end eot
    if [ "$case" = eot-CLINK ]; then ours CLINK /P1 "/B$baud" R; else ours MLINK PORT 1 SPEED "$baud" RM; fi
    far_status
    [ "$status" -eq 1 ] || fail "${case#eot-} ended with status $status, not 1"
    grep -q "no file came" "$work/ours.log" || fail "${case#eot-} did not say that no file came"
    [ -z "$(ls -A "$work/ours")" ] || fail "something was stored: $(ls -A "$work/ours")"
    ;;
  mlink-to-sea|mlink-to-xmodem)
    rm "$work/far/A.BIN" "$work/far/B.BIN"
    if [ "$case" = mlink-to-sea ]; then
      far_end receive "$work/far"
      says='answers as SEAlink does'
    else
      far_end xmodem-receive A.BIN
      says='as plain XMODEM does'
    fi
    ours MLINK PORT 1 SPEED "$baud" SM A.BIN
    far_status
    [ "$status" -eq 1 ] || fail "MLINK SM ended with status $status, not 1"
    grep -q "$says" "$work/ours.log" || fail "MLINK SM did not say why: $says"
    ;;
  mlink-from-sea|mlink-from-xmodem)
    rm "$work/ours/A.BIN" "$work/ours/B.BIN"
    if [ "$case" = mlink-from-sea ]; then far_end send repeats A.BIN; else far_end xmodem-send A.BIN; fi
    ours MLINK PORT 1 SPEED "$baud" RM
    far_status
    [ "$status" -eq 1 ] || fail "MLINK RM ended with status $status, not 1"
    grep -q "not MEGAlink" "$work/ours.log" || fail "MLINK RM did not say the sender is not MEGAlink"
    [ ! -e "$work/ours/A.BIN" ] || fail "A.BIN was stored"
    ;;
  *) fail "unknown case $case" ;;
esac
echo "PASS: $case"
