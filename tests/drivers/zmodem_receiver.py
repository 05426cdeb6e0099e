#!/usr/bin/env python3
"""The tests' own ZMODEM receiver, written from the public description of the protocol and
apart from the drivers, for what lrzsz's rz never does: give up on a file in the middle of its
data, as a caller's terminal program does when its user skips the file under way.

    zmodem_receiver.py --line LINE --stop-with ZSKIP|ZRINIT --after N

It talks over the pseudo-terminal LINE. The first file is asked for from its start; once N
bytes of the line have come after that, the receiver says ZSKIP (skip this file) or ZRINIT
(ready for the next one) in the middle of the data, and stores nothing of it. Every later file
it receives whole into the current folder under its name. Then ZFIN.
Writes "NAME SIZE" for each file header to its standard output. Ends with 0 when the sender
ended the session, 1 otherwise.
"""
import argparse
import os
import sys
from zmodem_frames import (CANFC32, ZACK, ZBIN32, ZCRCE, ZCRCG, ZCRCQ, ZCRCW, ZDATA, ZDLE, ZEOF, ZFILE, ZFIN,
                           ZRINIT, ZRPOS, ZRQINIT, ZSKIP, Failed, Frames, Line)

# ZRINIT's flags: full duplex, can overlap disk and line, CRC-32.
CANFDX, CANOVIO = 0x01, 0x02
FRAME_ENDS = {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}


class Receiver(Frames):
    def ready(self):
        self.hex_header(ZRINIT, bytes((0, 0, 0, CANFDX | CANOVIO | CANFC32)))

    def subpacket(self):
        """(data, frame end) of the subpacket that comes next; its check is read and not
        tested: sz's subpackets are whole on a pty pair, and the test compares the file."""
        data = bytearray()
        while True:
            byte = self.line.byte()
            if byte != ZDLE:
                data.append(byte)
                continue
            byte = self.line.byte()
            if byte in FRAME_ENDS:
                # The subpacket's check is as long as its header's.
                for _ in range(4 if self.header_style == ZBIN32 else 2):
                    if self.line.byte() == ZDLE:
                        self.line.byte()
                return bytes(data), byte
            data.append(0x7F if byte == ord("l") else 0xFF if byte == ord("m") else byte ^ 0x40)

    def receive(self, name, size):
        """The file from its start to its ZEOF, stored under `name`."""
        self.hex_header(ZRPOS, (0).to_bytes(4, "little"))
        content = bytearray()
        while True:
            kind, four = self.next_header({ZDATA, ZEOF})
            if kind == ZEOF:
                break
            end = ZCRCG
            while end in (ZCRCG, ZCRCQ):
                data, end = self.subpacket()
                content += data
                if end in (ZCRCQ, ZCRCW):
                    self.hex_header(ZACK, len(content).to_bytes(4, "little"))
        if len(content) != size:
            raise Failed("%s: %d bytes came of %d" % (name, len(content), size))
        with open(os.path.basename(name), "wb") as stored:
            stored.write(content)
        self.ready()

    def next_header(self, wanted):
        """The next header of a kind in `wanted`; ZRQINIT is answered on the way."""
        while True:
            kind, four = self.header()
            if kind == ZRQINIT:
                self.ready()
            elif kind in wanted:
                return kind, four


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--line", required=True)
    parser.add_argument("--stop-with", choices=("ZSKIP", "ZRINIT"), required=True)
    parser.add_argument("--after", type=int, required=True)
    parser.add_argument("--timeout", type=float, default=30)
    options = parser.parse_args()
    line = Line(options.line, options.timeout)
    receiver = Receiver(line)
    try:
        receiver.ready()
        first = True
        while True:
            kind, four = receiver.next_header({ZFILE, ZFIN})
            if kind == ZFIN:
                # sz's "OO" is not waited for: lrzsz flushes its line's output as it exits.
                receiver.hex_header(ZFIN)
                return 0
            info, _ = receiver.subpacket()
            name, _, rest = info.partition(b"\0")
            size = int(rest.split(b" ")[0] or b"0")
            print(name.decode(errors="replace"), size, flush=True)
            if first:
                first = False
                receiver.hex_header(ZRPOS, (0).to_bytes(4, "little"))
                for _ in range(options.after):
                    line.byte()
                if options.stop_with == "ZSKIP":
                    receiver.hex_header(ZSKIP)
                else:
                    receiver.ready()
                continue
            receiver.receive(name.decode(), size)
    except Failed as failure:
        print("zmodem_receiver: %s" % failure, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
