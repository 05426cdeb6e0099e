#!/usr/bin/env python3
"""The tests' own ZMODEM sender, written from the public description of the protocol and
apart from the drivers, for what lrzsz's sz never sends: a file header without the size.

    zmodem_sender.py [options] FILE...

It talks over the pseudo-terminal LINE (--line), or over its standard input and output, and
sends each FILE under its last part: ZRQINIT, then for each file ZFILE with its data
subpacket, ZDATA from the offset the receiver asks for (ZRPOS), ZEOF; then ZFIN and "OO".
Options:
    --line LINE          the line to talk on, opened raw
    --no-size            the ZFILE subpacket is "NAME\\0" alone, without "SIZE MTIME MODE"
    --crc16              CRC-16 headers and subpackets even when the receiver can do CRC-32
    --cut-off-after N    stop after N bytes of the first file's data have gone: no ZEOF, the
                         line is let go and the sender ends with status 3
    --timeout SECONDS    how long the receiver may stay silent (default 30)
Ends with 0 when the receiver took every file and ended the session, 1 otherwise.
"""
import argparse
import os
import sys
import time
from zmodem_frames import (BLOCK, CANFC32, ZABORT, ZACK, ZCAN, ZCBIN, ZCRCE, ZCRCG, ZCRCW, ZDATA, ZEOF, ZFERR,
                           ZFILE, ZFIN, ZRINIT, ZRPOS, ZRQINIT, ZSKIP, Failed, Frames, Line)

class Sender(Frames):
    def __init__(self, line, force_crc16):
        super().__init__(line)
        self.force_crc16 = force_crc16
        self.receiver_buffer = 0  # 0: the receiver takes a whole stream

    # The session.

    def start(self):
        self.hex_header(ZRQINIT)
        for _ in range(10):
            kind, four = self.header()
            if kind == ZRINIT:
                self.crc32 = bool(four[3] & CANFC32) and not self.force_crc16
                self.receiver_buffer = four[0] | four[1] << 8
                return
            if kind in (ZCAN, ZABORT):
                raise Failed("the receiver aborted")
            self.hex_header(ZRQINIT)
        raise Failed("no ZRINIT from the receiver")

    def send_file(self, path, with_size, cut_off_after):
        """True when the receiver took the file, False when it skipped it; None when cut off."""
        with open(path, "rb") as source:
            content = source.read()
        name = os.path.basename(path).encode()
        info = name + b"\0"
        if with_size:
            status = os.stat(path)
            info += b"%d %o %o 0 1 %d" % (len(content), int(status.st_mtime), status.st_mode & 0o7777, len(content))
            info += b"\0"
        for _ in range(10):
            self.binary_header(ZFILE, bytes((0, 0, 0, ZCBIN)))
            self.subpacket(info, ZCRCW)
            # A ZRINIT still on its way from before is no answer: the file header is sent
            # again only when the receiver stays quiet.
            answer = self.header(wait=3)
            while answer is not None and answer[0] == ZRINIT:
                answer = self.header(wait=3)
            if answer is None:
                continue
            kind, four = answer
            if kind == ZSKIP:
                return False
            if kind == ZRPOS:
                break
            if kind in (ZCAN, ZABORT, ZFERR):
                raise Failed("the receiver aborted at ZFILE")
        else:
            raise Failed("the receiver never asked for the data")
        offset = int.from_bytes(four, "little")
        while True:
            self.binary_header(ZDATA, offset.to_bytes(4, "little"))
            asked = None
            sent_since_ack = 0
            while offset < len(content):
                piece = content[offset:offset + BLOCK]
                if cut_off_after is not None and offset + len(piece) > cut_off_after:
                    return None
                last = offset + len(piece) == len(content)
                wait = self.receiver_buffer and sent_since_ack + len(piece) >= self.receiver_buffer
                self.subpacket(piece, ZCRCE if last else ZCRCW if wait else ZCRCG)
                offset += len(piece)
                sent_since_ack += len(piece)
                if wait and not last:
                    kind, four = self.header()
                    sent_since_ack = 0
                    if kind == ZRPOS:
                        asked = int.from_bytes(four, "little")
                        break
                    if kind != ZACK:
                        raise Failed("no ZACK in the window: %d" % kind)
                    self.binary_header(ZDATA, offset.to_bytes(4, "little"))
                elif self.line.header_begun():
                    # Anything the receiver says while data streams is a ZRPOS or worse.
                    kind, four = self.header()
                    if kind == ZRPOS:
                        # Ends the frame so that the receiver hears the new start.
                        self.subpacket(b"", ZCRCE)
                        asked = int.from_bytes(four, "little")
                        break
                    if kind in (ZCAN, ZABORT, ZFERR, ZSKIP):
                        raise Failed("the receiver stopped the data: %d" % kind)
            if len(content) == 0:
                self.subpacket(b"", ZCRCE)
            if asked is not None:
                offset = asked
                continue
            self.hex_header(ZEOF, len(content).to_bytes(4, "little"))
            kind, four = self.header()
            if kind == ZRINIT:
                return True
            if kind == ZRPOS:
                offset = int.from_bytes(four, "little")
                continue
            raise Failed("the receiver answered ZEOF with %d" % kind)

    def finish(self):
        for _ in range(5):
            self.hex_header(ZFIN)
            kind, _ = self.header()
            if kind == ZFIN:
                self.line.write(b"OO")
                return
        raise Failed("no ZFIN from the receiver")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--line")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--crc16", action="store_true")
    parser.add_argument("--cut-off-after", type=int)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    line = Line(options.line, options.timeout)
    sender = Sender(line, options.crc16)
    try:
        sender.start()
        taken = True
        for index, path in enumerate(options.files):
            cut_off = options.cut_off_after if index == 0 else None
            result = sender.send_file(path, not options.no_size, cut_off)
            if result is None:
                line.close()
                print("zmodem_sender: cut off %s after %d bytes" % (path, options.cut_off_after), file=sys.stderr)
                return 3
            taken = taken and result
        sender.finish()
        # Leaves the line open a moment, so that "OO" is not lost in a hang-up.
        time.sleep(0.2)
        return 0 if taken else 1
    except Failed as failure:
        print("zmodem_sender: %s" % failure, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
