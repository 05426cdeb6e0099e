#!/usr/bin/env bash
# YMODEM-G and YMODEM-1K through the driver's own engine against plain lrzsz on the other end
# of a pty pair: xferhub receives with YMODEM-G what `sb --ymodem --1k` sends (lrzsz's sb
# streams when the receiver asks with G), and sends with "sb -k" to `rb --ymodem`, which asks
# with C and so gets an ACK-per-block transfer. A batch: a file of random bytes, one a byte
# over a 1K block and an empty one, each to arrive byte-identical under its own name and, where
# the engine receives, with the date the sender gave.
# Against far ends of the tests' own (ymodem_far_end.py): xferhub receives with YMODEM-G from a
# sender that eats the G after block 0 (as a board's program does), and sends to a far end that
# floods the line with random bytes, where no file may be logged as sent.
#   ymodem_peer_test.sh XFERHUB DRIVERS_DIR CASE
# CASE: g-receive-from-sb, g-receive-from-eater, sk-send-to-rb, sk-send-to-flood.
set -euo pipefail
xferhub=$1 drivers=$2 case=$3

source "$(dirname "${BASH_SOURCE[0]}")/far_end.sh"
far_end="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/ymodem_far_end.py"

unset COMSPEC
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20
mkdir "$work/ours" "$work/far"

write_payload "$work/payload.bin"
head -c 1025 "$work/payload.bin" >"$work/over.bin"
: >"$work/empty.bin"
files=(payload.bin over.bin empty.bin)

whole=yes
# The name each file is stored under (its own, unless the case says otherwise).
declare -A stored_as=()
for name in "${files[@]}"; do stored_as[$name]=$name; done
case $case in
  g-receive-from-sb)
    direction=receive sender=far far_program=(sb --ymodem --1k "${files[@]}") ;;
  g-receive-from-eater)
    direction=receive sender=far far_program=(python3 "$far_end" eats-g)
    for name in "${files[@]}"; do far_program+=("$name=$name"); done ;;
  g-receive-long-name)
    # A name of 300 bytes, longer than a file name may be: stored shortened before its
    # extension, the rest of the batch with it.
    long=$(printf 'n%.0s' $(seq 296)).bin
    stored_as[over.bin]=$(printf 'n%.0s' $(seq 251)).bin
    direction=receive sender=far far_program=(python3 "$far_end" eats-g payload.bin=payload.bin "$long=over.bin"
      empty.bin=empty.bin) ;;
  sk-send-to-rb)
    direction=send sender=ours far_program=(rb --ymodem) ;;
  sk-send-to-flood)
    direction=send sender=ours far_program=(python3 "$far_end" flood 150) whole=no ;;
  *) fail "unknown case $case" ;;
esac
# A date of its own for each file sent, which a receiving engine gives the stored file.
date=1500000000
for name in "${files[@]}"; do
  cp "$work/$name" "$work/$sender/"
  touch -d "@$date" "$work/$sender/$name"
done
our_files=()
[ "$direction" = send ] && our_files=("${files[@]}")

open_line_pair "$work" || fail "socat made no pty pair"
# lrzsz flushes its terminal, which on a pty throws away what the other end has not read yet:
# behind socat it has a socket pair instead, as the drivers give it.
# The far program's own status goes to far.status: a streaming sb ends as soon as it has sent
# the closing block 0 and never reads its ACK, and when sb has gone before socat passes that
# ACK on, socat's write fails (EPIPE) and socat ends 1 although sb ended 0.
words=""
for word in "${far_program[@]}"; do words+=" '${word//\'/\'\\\'\'}'"; done
(cd "$work/far" && exec timeout 200 socat "OPEN:$work/line2,raw,echo=0" \
   "SYSTEM:${words}; echo \$? >'$work/far.status'" 2>"$work/far.log") &
far_pid=$!

status=0
(cd "$work/ours" && DSZLOG="$work/dsz.log" exec timeout 200 "$xferhub" BAUD=115200 PORT=1 \
   MODE="${direction^^}" PROTOCOL=YMG "${our_files[@]}" </dev/null >"$work/ours.log" 2>&1) || status=$?

if [ "$whole" = no ]; then
  kill "$far_pid" 2>/dev/null || true
  wait "$far_pid" || true
  far_pid=""
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "xferhub ended with $status against a flood"
  [ -s "$work/dsz.log" ] || fail "no DSZLOG line"
  ! grep -qv '^[EL] ' "$work/dsz.log" || fail "a file was logged as sent: $(cat "$work/dsz.log")"
  echo "ok: $case"
  exit 0
fi

socat_status=0
wait "$far_pid" || socat_status=$?
far_pid=""
[ "$status" -eq 0 ] || fail "xferhub ended with $status"
[ -s "$work/far.status" ] || fail "the far end's program did not end (socat ended with $socat_status)"
[ "$(cat "$work/far.status")" -eq 0 ] || fail "the far end ended with $(cat "$work/far.status")"
if [ "$socat_status" -ne 0 ]; then
  grep -q 'E write(.*Broken pipe' "$work/far.log" || fail "socat ended with $socat_status"
fi
receiver=far
[ "$direction" = receive ] && receiver=ours
for name in "${files[@]}"; do
  [ -e "$work/$receiver/${stored_as[$name]}" ] || fail "$name did not arrive as ${stored_as[$name]}: $(ls "$work/$receiver")"
  cmp "$work/$name" "$work/$receiver/${stored_as[$name]}" || fail "$name did not arrive as sent"
  if [ "$receiver" = ours ]; then
    [ "$(stat -c %Y "$work/ours/${stored_as[$name]}")" = "$date" ] || fail "$name was stored without the sender's date"
  fi
done
echo "ok: $case"
