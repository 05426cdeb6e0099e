#!/usr/bin/env bash
# Fails when code or data that stays in memory during the launch (the output section .resident
# of xferhub.ld) refers to anything at or beyond the launch stack (__stack_bottom): the stack
# lies over code that is no longer used, and beyond __stack_top all is handed to the
# interpreter. Reads the relocations that the link keeps with --emit-relocs.
#
#   check_resident.sh XFERHUB.elf
set -euo pipefail
elf=$1
stack_bottom=$(nm "$elf" | awk '$3 == "__stack_bottom" { print $1 }')
readelf -rW "$elf" | c++filt | awk -v bottom="$stack_bottom" '
    function hex(text,    value, i, digit) {
        value = 0
        for (i = 1; i <= length(text); i++) {
            digit = index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
            value = value * 16 + digit
        }
        return value
    }
    BEGIN { limit = hex(bottom) }
    /^Relocation section/ { inside = ($0 ~ /\.rel\.resident/); next }
    inside && NF >= 5 && $1 ~ /^[0-9a-f]+$/ {
        # The bounds of the launch stack themselves: the launch zeroes it and moves there.
        if (hex($4) >= limit && $5 != "__stack_bottom" && $5 != "__stack_top") { printf "offset %s refers to %s at %s, beyond the resident part\n", $1, $5, $4; bad = 1 }
    }
    END { exit bad }'
