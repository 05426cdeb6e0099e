#!/usr/bin/env bash
# Fails when code or data that stays in memory during the launch refers to the part that is
# handed to the interpreter (at or beyond __stack_top). Reads the relocations that the link
# keeps with --emit-relocs. The references allowed are the jump to the start-up code and the
# calls made before the launch: the main flow up to the send or receive step, the step's
# command building and the launch's preparation.
#
#   check_resident.sh XFERHUB.elf
set -euo pipefail
elf=$1
stack_top=$(nm "$elf" | awk '$3 == "__stack_top" { print $1 }')
allowed='startProgram openConsole platform::systemCommandTail trimCommandTail parseCommandTail printBanner
         writeLine printUsage buildSendCommand buildReceiveCommand findInterpreterPath platform::dos::prepareExec'
readelf -rW "$elf" | c++filt | awk -v top="$stack_top" -v allowed="$allowed" '
    function hex(text,    value, i, digit) {
        value = 0
        for (i = 1; i <= length(text); i++) {
            digit = index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
            value = value * 16 + digit
        }
        return value
    }
    BEGIN { n = split(allowed, names, /[ \n]+/); for (i = 1; i <= n; i++) ok[names[i]] = 1; limit = hex(top) }
    /^Relocation section/ { inside = ($0 ~ /\.rel\.resident/); next }
    inside && NF >= 5 && $1 ~ /^[0-9a-f]+$/ {
        name = $5; sub(/\(.*/, "", name)
        if (hex($4) >= limit && !(name in ok)) { printf "offset %s refers to %s at %s, beyond the resident part\n", $1, name, $4; bad = 1 }
    }
    END { exit bad }'
