#!/usr/bin/env bash
# Counts the instructions that xferhub executes, with valgrind's callgrind, against a bare
# process start (/bin/true). Instruction counts repeat from run to run where wall-clock times
# on a busy machine do not.
#
#   bench/callgrind.sh [build-directory]     (default: build/, from the default preset if missing)
#
# Paths measured, each in the same small environment:
#   true    /bin/true
#   usage   xferhub with no arguments (the banner and the usage screen), output to /dev/null
#   launch  xferhub BAUD=2400 PORT=1 MODE=S PROTOCOL=ZMO A.ZIP with COMSPEC=/bin/true,
#           the interpreter's instructions counted too (--trace-children=yes)
# Targets: usage within 1.15 times true, launch within 2.3 times.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${1:-build}
if [[ ! -x $build/xferhub ]]; then
    [[ $build == build ]] || { echo "no xferhub in $build" >&2; exit 1; }
    # The same configuration as the default preset, so that its later runs reuse this one.
    cmake --preset default >/dev/null
    cmake --build --preset default --target xferhub >/dev/null
fi
xferhub=$(cd "$build" && pwd)/xferhub
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the command under callgrind, in the small environment plus the entries of `extra`,
# and prints the instructions of every process counted (the children too when asked).
extra=()
instructions() {
    local name=$1 children=$2
    shift 2
    local environment=(PATH=/usr/bin:/bin LC_ALL=C "${extra[@]}")
    env -i "${environment[@]}" "$@" >/dev/null 2>&1 </dev/null || {
        echo "$name: the command fails on its own" >&2
        exit 1
    }
    env -i "${environment[@]}" valgrind --tool=callgrind --trace-children="$children" \
        --callgrind-out-file="$scratch/$name.%p.out" --log-file="$scratch/$name.%p.log" \
        "$@" >/dev/null </dev/null
    local counted=("$scratch/$name".*.out)
    echo "${#counted[@]}" >"$scratch/$name.processes"
    awk '/^totals:/ { sum += $2 } END { print sum + 0 }' "${counted[@]}"
}

true_ir=$(instructions true no /bin/true)
usage_ir=$(instructions usage no "$xferhub")
extra=(COMSPEC=/bin/true)
launch_ir=$(instructions launch yes "$xferhub" BAUD=2400 PORT=1 MODE=S PROTOCOL=ZMO A.ZIP)

report() {
    local name=$1 ir=$2 target=$3
    awk -v name="$name" -v ir="$ir" -v base="$true_ir" -v target="$target" \
        -v processes="$(cat "$scratch/$name.processes")" 'BEGIN {
        ratio = ir / base
        verdict = target == "" ? "" : (ratio <= target ? sprintf("within %.2f", target) : sprintf("OVER %.2f", target))
        printf "%-8s %9d  %12d  %6.3f  %s\n", name, processes, ir, ratio, verdict
    }'
}

echo "path     processes  instructions   ratio  target"
report true "$true_ir" ""
report usage "$usage_ir" 1.15
report launch "$launch_ir" 2.3
