#!/usr/bin/env bash
# PCKERMIT against plain C-Kermit on the other end of a pty pair, with files that C-Kermit puts
# into packets it cannot read itself: a data field two characters short of the extended length
# gets a length character past '~' (DEL or 0x80), and the receiving C-Kermit never takes that
# packet, so without the driver's mend the file never arrives and the sender repeats it until
# it gives up. A batch of files of 87 to 94 letters and digits (each one packet, its data as
# long as the file, whatever the block check), then one of 4 KB of such text after them.
#   kermit_peer_test.sh XFERHUB DRIVERS_DIR CASE
# CASE: send (xferhub sends, plain kermit receives) or receive (plain kermit sends).
set -euo pipefail
xferhub=$1 drivers=$2 case=$3

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"

unset COMSPEC DSZLOG
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20
mkdir "$work/ours" "$work/far"
case $case in
  send) sender=ours receiver=far ;;
  receive) sender=far receiver=ours ;;
  *) fail "unknown case $case" ;;
esac

python3 - "$work/$sender" <<'EOF'
import os, string, sys
text = (string.ascii_letters + string.digits) * 80
for size in range(87, 95):
    open(os.path.join(sys.argv[1], "t%d" % size), "w").write(text[:size])
open(os.path.join(sys.argv[1], "t4k"), "w").write(text[:4096])
EOF
mapfile -t files < <(cd "$work/$sender" && ls)

open_line_pair "$work" || fail "socat made no pty pair"
kermit_settings="set carrier-watch off, set file names literal"
if [ "$sender" = far ]; then
  far_words=(-C "$kermit_settings, send /listfile:$work/far-list.txt, exit")
  printf '%s\n' "${files[@]}" >"$work/far-list.txt"
  our_words=(MODE=RECEIVE)
else
  far_words=(-C "$kermit_settings, receive, exit")
  our_words=(MODE=SEND "${files[@]}")
fi
(cd "$work/far" && exec timeout 100 kermit -Y -H -B -q -i -l "$work/line2" "${far_words[@]}" \
   >"$work/far.log" 2>&1) &
far_pid=$!
stop_on_exit far_pid
our_status=0
(cd "$work/ours" && exec timeout 100 "$xferhub" BAUD=115200 PORT=1 PROTOCOL=KER "${our_words[@]}" \
   </dev/null >"$work/ours.log" 2>&1) || our_status=$?
far_status=0
wait "$far_pid" || far_status=$?
far_pid=""
[ "$our_status" -eq 0 ] || fail "xferhub ended with $our_status"
[ "$far_status" -eq 0 ] || fail "the plain kermit ended with $far_status"
for name in "${files[@]}"; do
  cmp "$work/$sender/$name" "$work/$receiver/$name" || fail "$name did not arrive as sent"
done
echo "ok: kermit peer $case"
