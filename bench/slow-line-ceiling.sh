#!/usr/bin/env bash
# The drivers' own engines, CompuServe B Plus and Kermit on slow lines: the share of the line's
# capacity each moves through the tests' rate-limited null modem (tests/drivers/slow_line: B/10
# bytes a second each way, 20 ms each way). CIS is the tests' host (bplus_host, told the line's
# speed) sending to xferhub PROTOCOL=CIS; KER is xferhub sending to xferhub through PCKERMIT;
# "kermit" is plain C-Kermit at both ends on the same line with its own defaults; YMG, SEA, MLI,
# WXM, PUN, JMO and JBA are xferhub sending to xferhub with the drivers' own engine, which the
# line paces, not BAUD=. The time is until the receiver ends; the share is the file's bytes over
# that time and the line's bytes a second; "framing" is the most the protocol's blocks allow
# (data bytes over the bytes a block takes on the wire), where a window or a stream keeps the
# line busy.
#   bash bench/slow-line-ceiling.sh [BUILD_DIR] [RUNS] [ROWS]
# ROWS, a pattern, keeps only the rows it matches ("9600", "^KER").
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
build=$(cd "$build" && pwd)
runs=${2:-1}
slow_line=$build/tests/drivers/slow_line host=$build/tests/drivers/bplus_host
[ -x "$build/xferhub" ] && [ -x "$slow_line" ] && [ -x "$host" ] || { echo "build first" >&2; exit 1; }

source scripts/work-folder.sh
source bench/slow-line.sh
sender=""
stop_sender() { [ -z "$sender" ] || kill "$sender" 2>/dev/null || true; }
cleanup_steps+=(stop_sender)
# A sender that sends a window at 300 bit/s may hear nothing for minutes: no line timeout cuts
# the measure short.
export PATH="$build/drivers:$PATH" XFERHUB_LINE_TIMEOUT=600
unset COMSPEC

# One transfer of file.bin with WHAT at SPEED; prints "SEND_STATUS/RECEIVE_STATUS SECONDS".
transfer() {
  local what=$1 speed=$2 send=0 receive=0 started ended receiver
  rm -rf "$work/two" && mkdir -p "$work/two"
  started=$(date +%s.%N)
  case $what in
    CIS)
      (cd "$work/two" && exec "$build/xferhub" BAUD="$speed" PORT=2 MODE=R PROTOCOL=CIS >/dev/null 2>&1) & receiver=$!
      (cd "$work/one" && exec "$host" --speed "$speed" file.bin <"$work/line1" >"$work/line1" 2>/dev/null) & sender=$! ;;
    KER)
      (cd "$work/two" && exec "$build/xferhub" BAUD="$speed" PORT=2 MODE=R PROTOCOL=KER >/dev/null 2>&1) & receiver=$!
      (cd "$work/one" && exec "$build/xferhub" BAUD="$speed" PORT=1 MODE=S PROTOCOL=KER file.bin >/dev/null 2>&1) &
      sender=$! ;;
    YMG | SEA | MLI | WXM | PUN | JMO | JBA)
      local names=()
      case $what in PUN | WXM | JMO) names=(file.bin) ;; esac
      (cd "$work/two" && exec "$build/xferhub" BAUD="$speed" PORT=2 MODE=R PROTOCOL="$what" "${names[@]}" \
         >/dev/null 2>&1) & receiver=$!
      (cd "$work/one" && exec "$build/xferhub" BAUD="$speed" PORT=1 MODE=S PROTOCOL="$what" file.bin >/dev/null 2>&1) &
      sender=$! ;;
    kermit)
      (cd "$work/two" && exec kermit -Y -H -B -q -i -l "$work/line2" -C "receive, exit" </dev/null >/dev/null 2>&1) &
      receiver=$!
      (cd "$work/one" && exec kermit -Y -H -B -q -i -l "$work/line1" -C "send file.bin, exit" </dev/null >/dev/null 2>&1) &
      sender=$! ;;
  esac
  wait "$receiver" || receive=$?
  ended=$(date +%s.%N)
  for _ in $(seq 100); do kill -0 "$sender" 2>/dev/null || break; sleep 0.1; done
  kill "$sender" 2>/dev/null || true
  wait "$sender" || send=$?
  sender=""
  cmp -s "$work/one/file.bin" "$work/two/file.bin" || receive="$receive(differs)"
  echo "$send/$receive $(echo "$ended - $started" | bc)"
}

mkdir -p "$work/one"
# The most a block gives: data bytes over its bytes on the wire (WXM: two SYNs and the
# escapes random data needs, 4 bytes in 256 escaped).
framing() {
  case $1 in YMG) echo 1024/1029 ;; SEA) echo 128/133 ;; MLI) echo 512/519 ;; WXM) echo 128/137 ;; *) echo "" ;; esac
}
printf '%-7s %7s %7s %12s %8s %9s %8s\n' what bit/s bytes status seconds capacity framing
for row in "CIS 300 2048" "CIS 1200 8192" "CIS 2400 8192" "CIS 9600 32768" \
           "KER 1200 8192" "kermit 1200 8192" "KER 2400 16384" "kermit 2400 16384" \
           "KER 9600 65536" "kermit 9600 65536" "KER 115200 262144" "kermit 115200 262144" \
           "YMG 2400 8192" "SEA 2400 8192" "MLI 2400 8192" "WXM 2400 8192" "PUN 2400 8192" "JMO 2400 8192" \
           "JBA 2400 8192" "YMG 115200 262144" "SEA 115200 262144" "MLI 115200 262144" "WXM 115200 262144" \
           "PUN 115200 262144" "JMO 115200 262144" "JBA 115200 262144"; do
  [[ $row =~ ${3:-.} ]] || continue
  read -r what speed bytes <<<"$row"
  head -c "$bytes" /dev/urandom >"$work/one/file.bin"
  for _ in $(seq "$runs"); do
    open_slow_line "$speed"
    read -r status seconds <<<"$(transfer "$what" "$speed")"
    ceiling=$(framing "$what")
    [ -z "$ceiling" ] || ceiling=$(echo "scale=3; $ceiling" | bc)
    printf '%-7s %7s %7s %12s %8.1f %9s %8s\n' "$what" "$speed" "$bytes" "$status" "$seconds" \
      "$(echo "scale=3; $bytes / $seconds / ($speed / 10)" | bc)" "$ceiling"
  done
done
stop_slow_line
