#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there.
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/xferhub ]] || { echo "bin/xferhub missing or not executable" >&2; exit 1; }
[[ -s $prefix/share/man/man1/xferhub.1 ]] || { echo "share/man/man1/xferhub.1 missing" >&2; exit 1; }
# The installed program is the working one: its usage screen ends with the last protocol line.
"$prefix/bin/xferhub" | tail -n 1 | grep -q 'ZMO = Zmodem' || { echo "installed xferhub does not run" >&2; exit 1; }
