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
import binascii
import os
import select
import sys
import termios
import time
import tty
from check_values import crc16

ZPAD, ZDLE, ZHEX, ZBIN, ZBIN32 = 0x2A, 0x18, ord("B"), ord("A"), ord("C")
ZRQINIT, ZRINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF, ZFERR = 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12
ZCAN = 16
ZCRCE, ZCRCG, ZCRCQ, ZCRCW = ord("h"), ord("i"), ord("j"), ord("k")
CANFC32 = 0x20
ZCBIN = 1
XON = 0x11
# Bytes a binary frame never carries as they are: ZDLE itself and the flow controls, each
# also with the high bit set.
ESCAPED = {0x10, 0x11, 0x13, ZDLE, 0x90, 0x91, 0x93, 0x98}
BLOCK = 1024


class Failed(Exception):
    pass


class Quiet(Exception):
    """The receiver said nothing within a short wait."""


def escape(data):
    out = bytearray()
    for byte in data:
        if byte in ESCAPED:
            out += bytes((ZDLE, byte ^ 0x40))
        else:
            out.append(byte)
    return bytes(out)


class Line:
    def __init__(self, path, timeout):
        if path:
            self.read_fd = self.write_fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(self.read_fd, termios.TCSANOW)
        else:
            self.read_fd, self.write_fd = sys.stdin.fileno(), sys.stdout.fileno()
        self.timeout = timeout
        self.pending = bytearray()

    def write(self, data):
        view = memoryview(data)
        while view:
            written = os.write(self.write_fd, view)
            view = view[written:]

    def fill(self, wait):
        ready, _, _ = select.select([self.read_fd], [], [], wait)
        if not ready:
            return False
        got = os.read(self.read_fd, 4096)
        if not got:
            raise Failed("the line ended")
        self.pending += got
        return True

    def byte(self, wait=None):
        """The next byte; Quiet after `wait` seconds of silence, Failed after the timeout."""
        if not self.pending and not self.fill(self.timeout if wait is None else wait):
            if wait is not None:
                raise Quiet()
            raise Failed("the receiver was silent for %s seconds" % self.timeout)
        return self.pending.pop(0)

    def header_begun(self):
        """True when the receiver has begun a header; what it sent before one is dropped."""
        while self.fill(0):
            pass
        while self.pending and self.pending[0] != ZPAD:
            self.pending.pop(0)
        return bool(self.pending)

    def close(self):
        if self.read_fd != sys.stdin.fileno():
            os.close(self.read_fd)


class Sender:
    def __init__(self, line, force_crc16):
        self.line = line
        self.force_crc16 = force_crc16
        self.crc32 = False
        self.receiver_buffer = 0  # 0: the receiver takes a whole stream

    # The frames going out.

    def hex_header(self, kind, four=b"\0\0\0\0"):
        body = bytes((kind,)) + four
        crc = crc16(body)
        text = (body + bytes((crc >> 8, crc & 0xFF))).hex().encode()
        frame = bytes((ZPAD, ZPAD, ZDLE, ZHEX)) + text + b"\r\n"
        if kind not in (ZFIN, ZACK):
            frame += bytes((XON,))
        self.line.write(frame)

    def binary_header(self, kind, four):
        body = bytes((kind,)) + four
        if self.crc32:
            check = (binascii.crc32(body) & 0xFFFFFFFF).to_bytes(4, "little")
            start = ZBIN32
        else:
            crc = crc16(body)
            check = bytes((crc >> 8, crc & 0xFF))
            start = ZBIN
        self.line.write(bytes((ZPAD, ZDLE, start)) + escape(body + check))

    def subpacket(self, data, end):
        # The check covers the data and the frame end.
        if self.crc32:
            check = (binascii.crc32(data + bytes((end,))) & 0xFFFFFFFF).to_bytes(4, "little")
        else:
            crc = crc16(data + bytes((end,)))
            check = bytes((crc >> 8, crc & 0xFF))
        self.line.write(escape(data) + bytes((ZDLE, end)) + escape(check))

    # The headers coming in.

    def zdle_byte(self):
        byte = self.line.byte()
        if byte != ZDLE:
            return byte
        byte = self.line.byte()
        if byte == ord("l"):
            return 0x7F
        if byte == ord("m"):
            return 0xFF
        if byte & 0x60 == 0x40:
            return byte ^ 0x40
        raise Failed("a bad escape in a header: 0x%02x" % byte)

    def header(self, wait=None):
        """The next header from the receiver: (kind, four bytes), or None when it is quiet for
        `wait` seconds before one begins. A broken header is skipped."""
        cancels = 0
        while True:
            try:
                byte = self.line.byte(wait)
            except Quiet:
                return None
            cancels = cancels + 1 if byte == ZDLE else 0
            if cancels >= 5:
                raise Failed("the receiver cancelled")
            if byte != ZPAD:
                continue
            while byte == ZPAD:
                byte = self.line.byte()
            if byte != ZDLE:
                continue
            style = self.line.byte()
            if style == ZHEX:
                text = bytes(self.line.byte() for _ in range(14))
                try:
                    raw = bytes.fromhex(text.decode("ascii"))
                except ValueError:
                    continue
                if crc16(raw[:5]) != (raw[5] << 8 | raw[6]):
                    continue
            elif style in (ZBIN, ZBIN32):
                raw = bytes(self.zdle_byte() for _ in range(9 if style == ZBIN32 else 7))
                if style == ZBIN32:
                    if binascii.crc32(raw[:5]) & 0xFFFFFFFF != int.from_bytes(raw[5:9], "little"):
                        continue
                elif crc16(raw[:5]) != (raw[5] << 8 | raw[6]):
                    continue
            else:
                continue
            return raw[0], raw[1:5]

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
