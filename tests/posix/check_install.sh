#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there.
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/xferhub ]] || { echo "bin/xferhub missing or not executable" >&2; exit 1; }
for installed in share/man/man1/xferhub.1.gz share/man/man1/xferhub-drivers.1.gz libexec/xferhub/DSZ libexec/xferhub/PCKERMIT \
    share/doc/xferhub/README.md.gz share/doc/xferhub/changelog.gz share/doc/xferhub/copyright; do
    [[ -s $prefix/$installed ]] || { echo "$installed missing" >&2; exit 1; }
done
# The installed program is the working one: its usage screen ends with the last protocol line.
"$prefix/bin/xferhub" | tail -n 1 | grep -q 'ZMO = Zmodem' || { echo "installed xferhub does not run" >&2; exit 1; }
