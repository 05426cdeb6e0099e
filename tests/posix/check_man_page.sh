#!/usr/bin/env bash
# Renders the manual page as man(1) would and fails on any warning of the formatter or on a
# section that is missing from the rendered text.
set -euo pipefail
page=$1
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
for heading in NAME SYNOPSIS DESCRIPTION PROTOCOLS "EXIT STATUS" ENVIRONMENT EXAMPLES; do
    grep -q "^$heading" "$rendered" || { echo "missing section: $heading" >&2; exit 1; }
done
for code in CIS CMO HYP JBA JMO KER LYN MLI PUM PUN SEA TMO TRA WXM XMO XMC XM1 YMO YMG ZMO; do
    grep -q "^ *$code " "$rendered" || { echo "protocol $code is not in the table" >&2; exit 1; }
done
