#!/usr/bin/env bash
# Memory XFERHUB.COM holds while the outside program runs, measured in DOSBox: FREEMEM.COM,
# standing in for DSZ, reports the largest free block once started by COMMAND.COM /C
# directly and once through XFERHUB (which starts the same COMMAND.COM /C); the difference is
# what XFERHUB keeps: its PSP, the code that runs after the launch, its stack, its
# environment copy and their memory control blocks. Also prints the size of XFERHUB.COM.
#
#   bench/dos-memory.sh [build/dos]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dos_build=$(cd "${1:-$root/build/dos}" && pwd)

# The harness's drive C: and its DOSBox run; its checks are not used here.
source "$root/tests/dos/dosbox_harness.sh" "$dos_build"
cp "$drive/FREEMEM.COM" "$drive/DSZ.COM"
dos_line 'SET COMSPEC=Z:\COMMAND.COM'
dos_line 'Z:\COMMAND.COM /C DSZ port 1 speed 2400 sz A.ZIP'
dos_line 'REN FREEMEM.OUT DIRECT.OUT'
dos_line 'XFERHUB BAUD=2400 PORT=1 MODE=S PROTOCOL=ZMO A.ZIP>NUL'
dos_line 'REN FREEMEM.OUT VIA.OUT'
# The stack XFERHUB uses at its deepest point, the launch: the part of the launch stack (zeroed
# when the launch begins) that is no longer zero while the interpreter runs.
dos_line 'SET COMSPEC=C:\PARMEM.COM'
dos_line 'XFERHUB BAUD=2400 PORT=1 MODE=S PROTOCOL=ZMO A.ZIP B.ZIP C.ZIP>NUL'
dos_run

direct=$(tr -d '\r\n' < "$drive/DIRECT.OUT")
via=$(tr -d '\r\n' < "$drive/VIA.OUT")
size=$(stat -c %s "$dos_build/XFERHUB.COM")
stack_top=$(xferhub_symbol __stack_top)
stack_size=$(xferhub_symbol __stack_size)
untouched=$(untouched_stack PARENT.OUT)
row() { printf '%-52s %s\n' "$1" "$2"; }
row "largest free block, COMMAND.COM /C DSZ:" "$direct bytes"
row "largest free block, XFERHUB -> COMMAND.COM /C DSZ:" "$via bytes"
row "held by XFERHUB during the launch:" "$((direct - via)) bytes"
row "  of which PSP, resident code and data, stack:" "$(( (stack_top + 15) / 16 * 16 )) bytes"
row "stack in use during the launch:" "$((stack_size - untouched)) of $stack_size bytes"
row "size of XFERHUB.COM:" "$size bytes"
