#!/usr/bin/env bash
# Renders a manual page as man(1) would and fails on any warning of the formatter, on a
# section that is missing from the rendered text, or on an entry that no line begins with.
#   check_man_page.sh PAGE HEADING... [-- ENTRY...]
set -euo pipefail
page=$1
shift
headings=()
while (($# > 0)) && [[ $1 != -- ]]; do headings+=("$1"); shift; done
(($# > 0)) && shift
entries=("$@")
rendered=$(mktemp)
warnings=$(mktemp)
trap 'rm -f "$rendered" "$warnings"' EXIT

LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 MANPAGER=cat PAGER=cat \
    man --warnings -l "$page" >"$rendered" 2>"$warnings"
if [[ -s $warnings ]]; then
    echo "warnings while rendering $page:" >&2
    cat "$warnings" >&2
    exit 1
fi
for heading in "${headings[@]}"; do
    grep -q "^$heading" "$rendered" || { echo "missing section: $heading" >&2; exit 1; }
done
for entry in "${entries[@]}"; do
    literal=$(printf '%s' "$entry" | sed 's/[][\.*^$+?(){}|/]/\\&/g')
    grep -qE "^ *$literal( |$)" "$rendered" || { echo "no line begins with $entry" >&2; exit 1; }
done
