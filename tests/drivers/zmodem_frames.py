"""ZMODEM's frames as the tests' own ZMODEM ends (zmodem_sender.py, zmodem_receiver.py) write and
read them, from the public description of the protocol and apart from the drivers: the line,
hex and binary headers, data subpackets."""
import binascii
import os
import select
import sys
import termios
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
    """The far end said nothing within a short wait."""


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
            raise Failed("the far end was silent for %s seconds" % self.timeout)
        return self.pending.pop(0)

    def header_begun(self):
        """True when the far end has begun a header; what it sent before one is dropped."""
        while self.fill(0):
            pass
        while self.pending and self.pending[0] != ZPAD:
            self.pending.pop(0)
        return bool(self.pending)

    def close(self):
        if self.read_fd != sys.stdin.fileno():
            os.close(self.read_fd)


class Frames:
    """Headers and subpackets over `line`; CRC-32 once the ends agreed on it."""

    def __init__(self, line):
        self.line = line
        self.crc32 = False
        self.header_style = None  # ZHEX, ZBIN or ZBIN32: of the last header read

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
        """The next header from the far end: (kind, four bytes), or None when it is quiet for
        `wait` seconds before one begins. A broken header is skipped."""
        cancels = 0
        while True:
            try:
                byte = self.line.byte(wait)
            except Quiet:
                return None
            cancels = cancels + 1 if byte == ZDLE else 0
            if cancels >= 5:
                raise Failed("the far end cancelled")
            if byte != ZPAD:
                continue
            while byte == ZPAD:
                byte = self.line.byte()
            if byte != ZDLE:
                continue
            style = self.line.byte()
            self.header_style = style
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
