#!/usr/bin/env bash
# A caller's session with a board that runs xferhub as its external protocol: the tests'
# stand-in board (stand_in_board.py) takes the real telnet client's call (telnet_caller.py,
# plain lrzsz or C-Kermit behind it), agrees BINARY, ECHO and SGA at connect, runs xferhub on
# one pseudo-terminal for all three streams in its upload folder, and reads the result as
# ENiGMA, Synchronet and WWIV do.
#   board_test.sh XFERHUB DRIVERS_DIR CASE
# CASE: PROTOCOL-DIRECTION-COUNT[-FORM]: PROTOCOL zmo, ymo, ymg, ker, or sea, mli, jba (the
# caller's program a second xferhub, as nothing else here speaks them); DIRECTION download (the
# board sends COUNT files, its queue through a list file, `@LIST`) or upload (the caller sends
# COUNT files); FORM list (the default for a download), paths (each queued file's absolute path
# as a name of its own) or iacs (XFERHUB_PORT1=stdin with the board taking telnet out itself,
# the list for a download). Half the names hold blanks; in a batch of 4 one file is empty.
# Checked: nothing but the protocol reached the caller (no summary, progress line or message,
# no path of the board's), xferhub's status is 0, every file arrived byte-identical, and each board's reading
# (the status; DSZLOG's letters, sizes and fields) agrees with what arrived.
set -euo pipefail
xferhub=$1 drivers=$2 case=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/far_end.sh"

unset COMSPEC DSZLOG
export PATH="$drivers:$PATH"
export XFERHUB_LINE_TIMEOUT=20 XFERHUB_MESSAGES=$work/messages.txt
IFS=- read -r protocol direction count form <<<"$case"
[ -n "$form" ] || form=list
case $protocol in
  zmo | ymo | ymg | ker | sea | mli | jba) ;;
  *) fail "unknown protocol in $case" ;;
esac
board_pid=""
stop_on_exit board_pid

# The files: where the board keeps its own (its file area), where
# it takes uploads, and the caller's folder.
area="$work/files" uploads="$work/uploads" caller="$work/caller"
mkdir "$area" "$uploads" "$caller"
if [ "$direction" = download ]; then origin=$area; else origin=$caller; fi
python3 - "$origin" "$count" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
crs = (b"\r", b"\r\n", b"\r\0", b"\xff\r", b"\r\r\0\n")
for number in range(count):
    name = ("file %d of %d.bin" if number % 2 else "file-%d-of-%d.bin") % (number + 1, count)
    size = 0 if count == 4 and number == 2 else (70000 if count <= 4 else 1500 + 37 * number)
    data = bytearray(os.urandom(size))
    data[4::5] = b"\xff" * len(data[4::5])
    for at in range(1, max(0, size - 8), 16):
        piece = crs[at // 16 % len(crs)]
        data[at:at + len(piece)] = piece
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
EOF
mapfile -t names < <(cd "$origin" && ls)
[ "${#names[@]}" -eq "$count" ] || fail "made ${#names[@]} files, not $count"

# The caller's program, plain, started once the caller's telnet is in character mode.
case $protocol-$direction in
  # The drivers' own protocols, which nothing else here speaks: the caller's program is a
  # second xferhub, its line its standard input and output.
  sea-* | mli-* | jba-*)
    far_program=(env XFERHUB_PORT1=stdin XFERHUB_MESSAGES="$work/caller-messages.txt" "$xferhub" BAUD=115200 PORT=1
      PROTOCOL="${protocol^^}")
    if [ "$direction" = download ]; then far_program+=(MODE=RECEIVE); else far_program+=(MODE=SEND "${names[@]}"); fi ;;
  zmo-download) far_program=(rz --zmodem) ;;
  ymo-download | ymg-download) far_program=(rb --ymodem) ;;
  zmo-upload) far_program=(sz --zmodem "${names[@]}") ;;
  ymo-upload | ymg-upload) far_program=(sb --ymodem --1k "${names[@]}") ;;
  ker-download | ker-upload)
    # C-Kermit talks to a terminal: socat gives it one of its own, and a script of its own
    # keeps the names whole past socat's address syntax.
    if [ "$direction" = download ]; then
      kermit_words=(kermit -Y -H -B -q -i -C "set file names literal, receive, exit")
    else
      kermit_words=(kermit -Y -H -B -q -i -P -s "${names[@]}")
    fi
    printf 'exec%s\n' "$(printf ' %q' "${kermit_words[@]}")" >"$work/kermit-caller.sh"
    far_program=(socat STDIO "SYSTEM:exec bash $work/kermit-caller.sh,pty,raw,echo=0,setsid,ctty") ;;
esac

board_options=(--folder "$uploads" --dszlog "$work/dszlog.txt" --transcript "$work/to-caller.bin")
[ "$form" = iacs ] && board_options+=(--iacs)
if [ "$direction" = download ]; then
  for name in "${names[@]}"; do printf '%s\n' "$area/$name"; done >"$work/queue.txt"
  board_options+=(--queue "$work/queue.txt")
  [ "$form" = paths ] || board_options+=(--list "$work/board list.txt")
fi
(exec timeout 100 python3 "$here/stand_in_board.py" "$work/port" "$work/report.json" "${board_options[@]}" -- \
   "$xferhub" BAUD=115200 PORT=1 MODE="$([ "$direction" = download ] && echo SEND || echo RECEIVE)" \
   PROTOCOL="${protocol^^}" >"$work/board.log" 2>&1) &
board_pid=$!
for _ in $(seq 600); do [ -e "$work/port" ] && break; sleep 0.05; done
[ -e "$work/port" ] || fail "the board did not listen"
(cd "$caller" && exec timeout 100 python3 "$here/telnet_caller.py" 127.0.0.1 "$(cat "$work/port")" -- \
   "${far_program[@]}" 2>"$work/caller.log") &
far_pid=$!
board_status=0 caller_status=0
wait "$board_pid" || board_status=$?
board_pid=""
wait "$far_pid" || caller_status=$?
far_pid=""
[ "$board_status" -eq 0 ] && [ -e "$work/report.json" ] || fail "the board ended with $board_status"
show_first() { cat "$work/report.json"; [ ! -e "$work/messages.txt" ] || cat "$work/messages.txt"; }

# What the caller got from the board: the banner xferhub writes to its standard output, then
# the protocol alone.
for text in "$work" "$(basename "$work")" "DSZ:" "PCKERMIT:" " bytes/s" "no answer"; do
  ! grep -qaF -- "$text" "$work/to-caller.bin" ||
    fail "the caller got \"$text\": $(grep -aoF -- "$text" "$work/to-caller.bin" | head -1 | cat -v)"
done

# The board's reports against what arrived, where the caller's program ended well too.
python3 - "$work/report.json" "$direction" "$origin" "$([ "$direction" = download ] && echo "$caller" || echo "$uploads")" \
  "$caller_status" "${names[@]}" <<'EOF' || fail "the board's readings disagree with what arrived"
import filecmp, json, os, sys
report, direction, origin, target, caller_status = sys.argv[1:6]
names = sys.argv[6:]
board = json.load(open(report))
problems = []
if board["status"] != 0:
    problems.append("xferhub ended with %d" % board["status"])
if caller_status != "0":
    problems.append("the caller's program ended with " + caller_status)
arrived = sorted(os.listdir(target))
if arrived != sorted(names):
    problems.append("arrived: %s" % (set(arrived) ^ set(names)))
for name in names:
    if name in arrived and not filecmp.cmp(os.path.join(origin, name), os.path.join(target, name), shallow=False):
        problems.append(name + " arrived changed")
# Each board's own record of the files, as full paths: a name in DSZLOG is the queue's path for a
# download, the stored path for an upload (relative to the upload folder if not absolute).
def resolved(name):
    return os.path.normpath(os.path.join(target, name))
expected = sorted(os.path.join(origin if direction == "download" else target, name) for name in names)
empty = sorted(path for path in expected if os.path.getsize(os.path.join(origin, os.path.basename(path))) == 0)
if sorted(board["enigma"]) != expected:
    problems.append("ENiGMA counts %s" % board["enigma"])
good = sorted(resolved(name) for name in board["synchronet"]["good"])
failed = sorted(resolved(name) for name in board["synchronet"]["failed"])
if good != sorted(set(expected) - set(empty)) or failed != empty:
    problems.append("Synchronet: good %s, failed %s" % (good, failed))
# WWIV's name is field 10: the whole name where it holds no blank, else its first word.
wwiv = board["wwiv"]
logged = board["synchronet"]["good"] + board["synchronet"]["failed"]
if wwiv["skipped"] or sorted(entry["name"] for entry in wwiv["names"]) != sorted(name.split()[0] for name in logged):
    problems.append("WWIV: %s" % wwiv)
whole = sorted(resolved(entry["name"]) for entry in wwiv["names"] if os.path.exists(resolved(entry["name"])))
if whole != sorted(path for path in expected if " " not in os.path.basename(path)):
    problems.append("WWIV finds %s" % whole)
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
EOF
echo "ok: board $case"
