#!/usr/bin/env bash
# The drivers' exit statuses as a table of faults: each row runs DSZ or PCKERMIT on one end of
# a fresh pty pair, with a stand-in for the transfer program (sz, rz, kermit) that ends as the
# row says, and checks the status and the last line on standard error, which says why.
#   status_test.sh DRIVERS_DIR
set -euo pipefail
drivers=$1

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
failures=0
mkdir "$work/bin" "$work/files"
printf 'to send\n' >"$work/files/A.TXT"

# The stand-in does what STAND_IN says: exit:N, signal:NAME, silent (waits, saying nothing),
# ends-at-hang-up:N (reads the line until it ends, then ends with N),
# descriptors (writes the numbers of its open descriptors to WORK/descriptors and ends with 0) or stubborn (writes its pid to WORK/stubborn.pid and waits, ignoring every stop
# signal).
cat >"$work/stand-in" <<EOF
#!/bin/bash
case \$STAND_IN in
  exit:*) exit "\${STAND_IN#exit:}" ;;
  signal:*) kill -s "\${STAND_IN#signal:}" \$\$ ;;
  silent) exec /bin/sleep 60 ;;
  # rz when the line hangs up under it: reads until the end, then ends with N.
  ends-at-hang-up:*) /bin/cat >/dev/null; exit "\${STAND_IN#ends-at-hang-up:}" ;;
  descriptors) /bin/ls /proc/\$\$/fd >"$work/descriptors" ;;
  stubborn) echo \$\$ >"$work/stubborn.pid"; trap '' HUP TERM INT; exec /bin/sleep 60 ;;
  # kermit that has logged every file of its list as sent, then waits.
  sent-then-waits)
    while read -r path; do
      echo "20261222,18:24:32,SEND,\$path,\$(/usr/bin/stat -c %s "\$path"),binary,OK,\"0.1sec 90cps\""
    done <../files.lst >../transactions.log
    exec /bin/sleep 60 ;;
  # kermit that has received and logged got.txt, then waits, and ends with 0 when told to.
  received-then-waits)
    echo "what came" >got.txt
    echo "20261222,18:24:32,RECV,\$PWD/got.txt,10,binary,OK,\"0.1sec 90cps\"" >../transactions.log
    trap 'exit 0' HUP
    /bin/sleep 60 & wait ;;
esac
EOF
chmod +x "$work/stand-in"

# row STATUS MESSAGE PROGRAM-SETUP DRIVER WORDS...
#   MESSAGE: the text standard error must hold ("" when it must be empty)
#   PROGRAM-SETUP: present (the stand-in as sz, rz and kermit), missing, not-executable,
#                  line-lost (present, and the line's far side goes away after a moment),
#                  stopped (present, and the driver gets SIGTERM after a moment),
#                  no-line (present, and port 1 names a device that is not there),
#                  killed (present, and the driver gets SIGKILL once the program runs; the
#                  program must be gone within 2 s)
row() {
  local expected=$1 message=$2 setup=$3 driver=$4; shift 4
  rm -f "$work/bin"/*
  for program in sz rz kermit; do
    case $setup in
      missing) ;;
      not-executable) cp "$work/stand-in" "$work/bin/$program" && chmod -x "$work/bin/$program" ;;
      *) ln -s "$work/stand-in" "$work/bin/$program" ;;
    esac
  done
  open_line_pair "$work" || { echo "FAIL: socat made no pty pair" >&2; exit 1; }
  [ "$setup" != no-line ] || export XFERHUB_PORT1="$work/no-such-line"
  local status=0
  # The caller has descriptors of its own open (5 and 7) that are no business of the program.
  (cd "$work/files" && PATH="$work/bin" exec "$drivers/$driver" "$@" </dev/null >"$work/out" 2>"$work/err" \
     5</dev/null 7<>"$work/files/A.TXT") &
  local pid=$!
  case $setup in
    line-lost) sleep 0.5; close_line_pair ;;
    stopped) sleep 0.5; kill -TERM "$pid" ;;
    killed) kill_driver_and_watch_program "$pid" ;;
  esac
  wait "$pid" || status=$?
  close_line_pair
  # The lines before the last one are the per-file results; the last one says why.
  local said last
  said=$(cat "$work/err")
  last=$(tail -n 1 "$work/err")
  if [ "$status" -ne "$expected" ] || { [ -z "$message" ] && [ -n "$said" ]; } ||
     { [ -n "$message" ] && [[ $last != *"$message"* ]]; }; then
    echo "FAIL: $driver $* ($setup, STAND_IN=${STAND_IN-}): status $status, said: $said" >&2
    echo "      expected status $expected and a last line with: $message" >&2
    failures=$((failures + 1))
  fi
}

# SIGKILL to the driver PID once the stubborn stand-in runs; counts a failure unless the
# stand-in is gone within 2 s.
kill_driver_and_watch_program() {
  local driver=$1 program="" _
  rm -f "$work/stubborn.pid"
  for _ in $(seq 100); do
    [ -s "$work/stubborn.pid" ] && program=$(cat "$work/stubborn.pid") && break
    sleep 0.1
  done
  kill -KILL "$driver"
  # Gone, or a zombie that nobody has reaped yet: it no longer runs.
  for _ in $(seq 20); do
    [ -n "$program" ] && [ -e "/proc/$program" ] || return 0
    [ "$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$program/stat" 2>/dev/null)" != Z ] || return 0
    sleep 0.1
  done
  echo "FAIL: $program ($(tr '\0' ' ' <"/proc/$program/cmdline" 2>/dev/null)) outlived its driver by 2 s" >&2
  kill -KILL "$program"
  failures=$((failures + 1))
}

export XFERHUB_LINE_TIMEOUT=20
STAND_IN=exit:0 row 0 "" present PCKERMIT -l COM1 -b 9600 -r
# A program's 0 is no proof: nothing was sent.
STAND_IN=exit:0 row 1 "DSZ: 1 of 1 file not sent whole" present DSZ port 1 speed 9600 sz A.TXT
# The programs' own codes never pass for the driver's: lrzsz's 128 is no signal.
STAND_IN=exit:128 row 1 "DSZ: the transfer failed: sz ended with status 128" present DSZ port 1 speed 9600 sz A.TXT
STAND_IN=exit:3 row 1 "DSZ: the transfer failed: rz ended with status 3" present DSZ port 1 speed 9600 rz
STAND_IN=signal:SEGV row 1 "PCKERMIT: the transfer failed: kermit was ended by signal 11" present PCKERMIT -l COM1 -b 9600 -s A.TXT
# The program could not be run.
row 127 "DSZ: cannot run sz: No such file or directory" missing DSZ port 1 speed 9600 sz A.TXT
row 127 "PCKERMIT: cannot run kermit: No such file or directory" missing PCKERMIT -l COM1 -b 9600 -r
row 126 "DSZ: cannot run rz: Permission denied" not-executable DSZ port 1 speed 9600 rz
# The command line was not understood: nothing runs.
row 2 "DSZ: " present DSZ port x speed 9600 sz A.TXT
row 2 "PCKERMIT: " present PCKERMIT -l COMx -b 9600 -s A.TXT
XFERHUB_LINE_TIMEOUT=soon row 2 "XFERHUB_LINE_TIMEOUT=soon is not a number of seconds" present DSZ port 1 speed 9600 rz
# The transfer failed, and the line says why.
row 1 "DSZ: cannot read MISSING.TXT: No such file or directory" present DSZ port 1 speed 9600 sz MISSING.TXT
row 1 "DSZ: cannot open $work/no-such-line" no-line DSZ port 1 speed 9600 rz
STAND_IN=silent XFERHUB_LINE_TIMEOUT=1 row 1 "within 1 seconds" present DSZ port 1 speed 9600 sz A.TXT
STAND_IN=silent XFERHUB_LINE_TIMEOUT=1 row 1 "within 1 seconds" present PCKERMIT -l COM1 -b 9600 -r
STAND_IN=silent row 1 "DSZ: lost the line" line-lost DSZ port 1 speed 9600 rz
STAND_IN=silent row 1 "PCKERMIT: lost the line" line-lost PCKERMIT -l COM1 -b 9600 -s A.TXT
# A program that fails because the line hung up under it failed for that reason.
STAND_IN=ends-at-hang-up:128 row 1 "DSZ: lost the line" line-lost DSZ port 1 speed 9600 rz
# Stopped: 128 plus the signal's number.
STAND_IN=silent row 143 "DSZ: stopped by SIGTERM" stopped DSZ port 1 speed 9600 sz A.TXT
STAND_IN=silent row 143 "PCKERMIT: stopped by SIGTERM" stopped PCKERMIT -l COM1 -b 9600 -r

# Once every file is whole, a stop that follows changes nothing: the status is 0.
STAND_IN=sent-then-waits row 0 "A.TXT: 8 bytes in" stopped PCKERMIT -l COM1 -b 9600 -s A.TXT
STAND_IN=received-then-waits row 0 "stored as got.txt" stopped PCKERMIT -l COM1 -b 9600 -r

# Killed outright, the driver takes its program with it, even one that ignores its stop signal.
STAND_IN=stubborn row 137 "" killed PCKERMIT -l COM1 -b 9600 -r
STAND_IN=stubborn row 137 "" killed DSZ port 1 speed 9600 sz A.TXT

# The program gets descriptors 0, 1 and 2, and its line as 3 where it takes one there: none of
# the caller's others.
for driver_words in "DSZ port 1 speed 9600 rz:0 1 2 " "PCKERMIT -l COM1 -b 9600 -r:0 1 2 3 "; do
  rm -f "$work/descriptors"
  STAND_IN=descriptors row 0 "" present ${driver_words%%:*}
  # Those of bash itself, which runs the stand-in, are 10 and above.
  got=$(for fd in $(cat "$work/descriptors" 2>/dev/null || echo none); do [ "$fd" -ge 10 ] || echo -n "$fd "; done)
  if [ "$got" != "${driver_words#*:}" ]; then
    echo "FAIL: ${driver_words%%:*}: the program had descriptors $got open" >&2
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "every row ended with its status and its line"
