#!/usr/bin/env bash
# A receive onto a disk that fills up under way says so, whichever end wrote: rz (its far end a
# plain sz) or the drivers' own engine (YMODEM-G). The receiving folder is a small tmpfs of its
# own, in a mount namespace of the test's own (needs root; skipped otherwise).
#   full_disk_test.sh XFERHUB DRIVERS_DIR ZMO|YMG
set -euo pipefail
xferhub=$(realpath "$1") drivers=$(realpath "$2") protocol=$3
if [ -z "${FULL_DISK_INSIDE:-}" ]; then
  [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null || { echo "needs root and mount namespaces"; exit 77; }
  FULL_DISK_INSIDE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/far_end.sh"
export PATH="$drivers:$PATH" XFERHUB_LINE_TIMEOUT=20
mkdir "$work/small" "$work/out"
mount -t tmpfs -o size=256k tmpfs "$work/small"
unmount_small() { umount "$work/small" 2>/dev/null || true; }
cleanup_steps+=(unmount_small)
head -c 2000000 /dev/urandom >"$work/out/big.bin"
open_line_pair "$work" || fail "socat made no pty pair"
case $protocol in
  ZMO) (cd "$work/out" && exec sz --zmodem big.bin <"$work/line1" >"$work/line1" 2>"$work/sender.log") & ;;
  YMG) (cd "$work/out" && exec "$xferhub" BAUD=115200 PORT=1 MODE=SEND PROTOCOL=YMG big.bin) </dev/null \
         >"$work/sender.log" 2>&1 & ;;
esac
far_pid=$!
status=0
(cd "$work/small" && exec "$xferhub" BAUD=115200 PORT=2 MODE=RECEIVE PROTOCOL="$protocol") </dev/null \
  >"$work/receiver.log" 2>&1 || status=$?
[ -z "${FULL_DISK_SHOW:-}" ] || cat "$work/receiver.log"
[ "$status" -eq 1 ] || fail "the receive ended with $status"
grep -q "cannot write big.bin: No space left on device" "$work/receiver.log" ||
  fail "the receiver did not say the disk is full: $(cat "$work/receiver.log")"
[ -z "$(find "$work/small" -name big.bin)" ] || fail "a part of big.bin was stored"
