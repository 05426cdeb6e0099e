#!/usr/bin/env bash
# Each driver's --help: status 0, the usage on standard output and nothing on standard error;
# the driver with no words at all: status 2 and one line that points to --help.
#   help_test.sh DRIVERS_DIR
set -euo pipefail
drivers=$1
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"

# Every driver built, by the names it is installed under.
drivers_built=()
for main in "$(dirname "${BASH_SOURCE[0]}")"/../../drivers/posix/commands/*_main.cpp; do
  name=$(basename "$main" _main.cpp)
  [ "$name" != driver ] && drivers_built+=("${name^^}")
done
[ "${#drivers_built[@]}" -ge 9 ] || fail "only ${#drivers_built[@]} drivers found: ${drivers_built[*]}"

for driver in "${drivers_built[@]}"; do
  [ -x "$drivers/$driver" ] || fail "$driver was not built"
  status=0
  "$drivers/$driver" --help >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$driver --help ended with $status"
  [ ! -s "$work/err" ] || fail "$driver --help wrote to standard error: $(cat "$work/err")"
  head -1 "$work/out" | grep -q "^Usage: $driver " || fail "$driver --help does not begin with its usage"
  for section in "The line of port N:" "stdin" "fd:N" "tcp:HOST:PORT" "telnet:HOST:PORT" "Environment:" "Exit status:" "XFERHUB_PORT<N>" "XFERHUB_LINE_TIMEOUT" "DSZLOG"; do
    grep -qF "$section" "$work/out" || fail "$driver --help lacks $section"
  done

  status=0
  "$drivers/$driver" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 2 ] || fail "$driver alone ended with $status"
  [ ! -s "$work/out" ] || fail "$driver alone wrote to standard output"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF "$driver --help" "$work/err" ||
    fail "$driver alone said: $(cat "$work/err")"
done
echo "every driver's --help and empty command lines as they should be"
