#!/usr/bin/env bash
# Runs the README's code blocks marked <!-- readme-test -->, in order and in one shell, as a
# user types them at the repository root after the quick start: in a folder that holds the
# repository's files, where build/ is the build under test. Any failing command fails the test,
# and so does a file they leave in that folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
source_dir=$1
binary_dir=$2

blocks_pid=""
# The blocks may leave background jobs (socat, a receiver) when a command fails.
stop_on_exit -g blocks_pid

root=$work/root
mkdir "$root"
for entry in "$source_dir"/* "$source_dir"/.ci; do
  [ "$(basename "$entry")" = build ] || ln -s "$entry" "$root/$(basename "$entry")"
done
ln -s "$binary_dir" "$root/build"

# A marked block is the fenced block right after the marker line.
awk '
  /^<!-- readme-test -->$/ { marked = 1; next }
  marked && /^```/ { if (inside) { marked = 0; inside = 0; count++ } else inside = 1; next }
  inside { print }
  END { if (count == 0) exit 1 }
' "$source_dir/README.md" >"$work/blocks.sh" || fail "no marked block in README.md"

cd "$root"
before=$(ls -A)
env -u COMSPEC -u XFERHUB_PORT1 -u XFERHUB_PORT2 PS4='README$ ' \
  setsid bash -e -x "$work/blocks.sh" </dev/null &
blocks_pid=$!
status=0
wait "$blocks_pid" || status=$?
[ "$status" -eq 0 ] || fail "a README command failed (status $status)"
# The blocks leave the clone as they found it.
[ "$(ls -A)" = "$before" ] || fail "the README's commands left behind: $(comm -13 <(echo "$before") <(ls -A) | tr '\n' ' ')"
