#!/usr/bin/env bash
# The Debian package as dpkg and lintian see it, without installing it: its name, every path
# in it, its control fields, its documents, lintian with no error, and the unpacked tree
# working on its own (xferhub finds the drivers beside it).
#   deb_test.sh PACKAGES_DIR NAME_VERSION VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
packages=$1 name_version=$2 version=$3

deb=$packages/${name_version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$packages")"

# Every path, its mode and owner; directories end in /.
expected_contents="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/xferhub
drwxr-xr-x root/root ./usr/libexec/
drwxr-xr-x root/root ./usr/libexec/xferhub/
-rwxr-xr-x root/root ./usr/libexec/xferhub/CLINK
-rwxr-xr-x root/root ./usr/libexec/xferhub/DSZ
-rwxr-xr-x root/root ./usr/libexec/xferhub/JMODEM
-rwxr-xr-x root/root ./usr/libexec/xferhub/MLINK
-rwxr-xr-x root/root ./usr/libexec/xferhub/OZBEXT
-rwxr-xr-x root/root ./usr/libexec/xferhub/PCKERMIT
-rwxr-xr-x root/root ./usr/libexec/xferhub/PUNTER
-rwxr-xr-x root/root ./usr/libexec/xferhub/SUPERK
-rwxr-xr-x root/root ./usr/libexec/xferhub/WXMODEM
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/xferhub/
-rw-r--r-- root/root ./usr/share/doc/xferhub/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/xferhub/boards.md.gz
-rw-r--r-- root/root ./usr/share/doc/xferhub/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/xferhub/copyright
-rw-r--r-- root/root ./usr/share/doc/xferhub/protocols.md.gz
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/xferhub-drivers.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/xferhub.1.gz"
contents=$(dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | sort -k3)
[ "$contents" = "$expected_contents" ] ||
  fail "contents differ (< expected, > package):$(printf '\n')$(diff <(echo "$expected_contents") <(echo "$contents"))"

# field NAME: the control field's value.
field() { dpkg-deb --field "$deb" "$1"; }
expect_field() {  # NAME EXPECTED
  local value
  value=$(field "$1")
  [ "$value" = "$2" ] || fail "$1: expected '$2', got '$value'"
}
expect_field Package xferhub
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section comm
expect_field Recommends 'lrzsz, ckermit'
expect_field Suggests socat
# Worked out from the binaries by dpkg-shlibdeps, so with a version from the symbols used.
[[ $(field Depends) =~ (^|, )libc6\ \(\>=\ [0-9.]+\)(,|$) ]] || fail "Depends lacks a versioned libc6: $(field Depends)"

dpkg-deb --extract "$deb" "$work/root"
doc=$work/root/usr/share/doc/xferhub
# Compressed without a name or time stamp in the header (bytes 4 to 7 are the time).
for gz in "$doc"/*.gz "$work"/root/usr/share/man/man1/*.gz; do
  gzip -t "$gz" || fail "${gz#"$work/root"} is not gzip"
  [ "$(od -An -tx1 -j3 -N5 "$gz" | tr -d ' ')" = 0000000000 ] || fail "${gz#"$work/root"} keeps a name or time stamp"
done
zcat "$doc/README.md.gz" | cmp -s - "$(dirname "$0")/../../README.md" || fail "README.md.gz is not the README"
[[ $(zcat "$doc/changelog.gz" | head -n 1) == "xferhub ($version) "* ]] || fail "the changelog does not begin with version $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  fail "copyright is not in the machine-readable form"
for page in xferhub xferhub-drivers; do
  footer=$(zcat "$work/root/usr/share/man/man1/$page.1.gz" | sed -n 's/^\.TH [^"]* "[^"]*" "\([^"]*\)".*/\1/p')
  [ "$footer" = "xferhub $version" ] || fail "$page.1 names '$footer', not 'xferhub $version'"
done

# The unpacked tree on its own: with no DSZ on PATH, the installed xferhub still reaches the
# DSZ beside it, which refuses a send without files.
status=0
env -i PATH=/usr/bin:/bin "$work/root/usr/bin/xferhub" PORT=1 MODE=S PROTOCOL=ZMO >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && [[ $(cat "$work/err") == DSZ:* ]] ||
  fail "the unpacked xferhub did not reach its DSZ (status $status, standard error: $(cat "$work/err"))"

# lintian: no error; what it still says is shown.
lintian_status=0
lintian --fail-on error --pedantic --display-info "$deb" >"$work/lintian" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$lintian_status" -eq 0 ] && ! grep -q '^E: ' "$work/lintian" || fail "lintian reports errors (status $lintian_status)"

echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, all checks passed"
