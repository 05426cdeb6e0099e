# Sourced, not run, by the tests that start a far end of their own (a plain lrzsz or kermit,
# a hostile peer) in the background; needs scripts/work-folder.sh first.
#   far_pid               the far end's process id, "" while none runs: stopped on exit
#   write_payload FILE    300 KiB of random bytes with 0xFF, telnet's IAC, as every fifth byte
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
far_pid=""
stop_on_exit far_pid

write_payload() {
  python3 -c '
import os, sys
data = bytearray(os.urandom(300 * 1024))
data[4::5] = b"\xff" * len(data[4::5])
sys.stdout.buffer.write(data)' >"$1"
}
