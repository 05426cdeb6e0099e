#!/usr/bin/env bash
# The time from each stop of a transfer under way to the last process of the stopped end
# gone, for every stop the tests make (tests/drivers/stop_test.sh, which prints it), each way.
#   bash bench/stop-times.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to build/, RUNS (per case) to 5; prints the median and the largest, in ms.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build} runs=${2:-5}
build=$(cd "$build" && pwd)
[ -x "$build/xferhub" ] && [ -x "$build/drivers/DSZ" ] || { echo "build first: cmake --preset default && cmake --build --preset default" >&2; exit 1; }

printf '%-15s %-4s %-8s %8s %8s\n' stop code end median largest
for stop in term-xferhub hup-xferhub kill-xferhub int-group ctrl-c-terminal term-driver kill-driver far-end-killed; do
  for protocol in ZMO XM1 KER; do
    for direction in send receive; do
      times=()
      for _ in $(seq "$runs"); do
        line=$(bash tests/drivers/stop_test.sh "$build/xferhub" "$build/drivers" "$protocol" "$direction" "$stop" 2>&1 | grep '^gone after') ||
          { echo "$stop $protocol $direction: the test failed" >&2; continue; }
        times+=("$(echo "$line" | awk '{print $3}')")
      done
      [ "${#times[@]}" -gt 0 ] || continue
      sorted=$(printf '%s\n' "${times[@]}" | sort -n)
      median=$(echo "$sorted" | sed -n "$(( (${#times[@]} + 1) / 2 ))p")
      printf '%-15s %-4s %-8s %8s %8s\n' "$stop" "$protocol" "$direction" "$median" "$(echo "$sorted" | tail -1)"
    done
  done
done
