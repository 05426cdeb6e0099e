#!/usr/bin/env python3
"""A SEAlink far end of the tests' own, on one end of a pty pair, written from SEALINK.DOC and
FTS-0007 and from what SEA's own SEAlink was measured to do, apart from the drivers:

  sealink_far_end.py LINE receive DIR        SEA's receiver: polls 'C', ACKs each block with its
                                             number, NAKs every EOT once and ACKs it when it comes
                                             again (the end of the batch's too); each file into DIR
  sealink_far_end.py LINE send END FILE...   a sender of FILE...; its batch ends by END:
                                               repeats     EOT, again after each NAK until ACKed (SEA's)
                                               once        one EOT, then it waits for the ACK
                                               no-end      nothing after the last file
                                               abort       Overdrive; the second file broken off with CANs
  sealink_far_end.py LINE eot                one EOT where block 0 would come, nothing more
  sealink_far_end.py LINE xmodem-receive F   python3-xmodem receiving F (plain XMODEM-CRC)
  sealink_far_end.py LINE xmodem-send F      python3-xmodem sending F

It prints "far end: done" when its side of the transfer was satisfied, else "far end: " and why
("Fatal timeout", "Too many errors"); then it stays on the line (at most a minute) so that the
driver's last answers find it there, until the test stops it.
"""
import os
import select
import struct
import sys
import time
import tty
from check_values import crc16

SOH, EOT, ACK, NAK, CAN = 0x01, 0x04, 0x06, 0x15, 0x18
POLL = ord("C")
WAIT = 10.0  # seconds without an answer: "Fatal timeout", as SEA's code says


class Line:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.held = bytearray()

    def send(self, data):
        """Writes all of `data`; a line that takes nothing for WAIT seconds has been let go."""
        view = memoryview(bytes(data))
        while view:
            _, ready, _ = select.select([], [self.fd], [], WAIT)
            if not ready:
                raise Failed("Fatal timeout")
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                pass

    def byte(self, wait):
        """The next byte, or None after `wait` seconds of silence (or when the line is gone)."""
        if not self.held:
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                return None
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:  # woken for nothing
                return self.byte(wait)
            except OSError:
                return None
            if not chunk:
                return None
            self.held += chunk
        value = self.held[0]
        del self.held[0]
        return value

    def linger(self):
        """Stays on the line, reading what comes, for at most a minute."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], deadline - time.monotonic())
            try:
                if ready and not os.read(self.fd, 4096):
                    return
            except OSError:
                return


def block(number, data):
    data = bytes(data).ljust(128, b"\x1a")
    return bytes([SOH, number & 0xFF, ~number & 0xFF]) + data + struct.pack(">H", crc16(data))


def answer(kind, number):
    return bytes([kind, number & 0xFF, ~number & 0xFF])


def block_zero(name, size, overdrive):
    data = bytearray(128)
    data[0:4] = struct.pack("<I", size)
    data[8:8 + len(name)] = name.encode()[:16]
    data[25:28] = b"SEA"
    data[40] = 1 if overdrive else 0
    return block(0, data)


class Failed(Exception):
    pass


def receive(line, folder):
    """SEA's receiver: every EOT NAKed once and ACKed when it comes again."""
    line.send(b"C")
    open_file = None
    expected = 1
    eot_naked = False
    polls = 0
    while True:
        first = line.byte(3 if open_file is None and not eot_naked else WAIT)
        if first is None:
            if eot_naked:
                raise Failed("Fatal timeout")
            if open_file is not None:
                raise Failed("Fatal timeout")
            polls += 1
            if polls > 10:
                raise Failed("Too many errors")
            line.send(b"C")
            continue
        if first == EOT:
            number = expected if open_file is not None else 0
            if not eot_naked:
                eot_naked = True
                line.send(answer(NAK, number))
                continue
            eot_naked = False
            line.send(answer(ACK, number))
            if open_file is None:
                return
            name, size, data = open_file
            if len(data) < size:
                raise Failed("%s ended short" % name)
            with open(os.path.join(folder, name), "wb") as out:
                out.write(bytes(data[:size]))
            open_file = None
            line.send(b"C")
            continue
        if first != SOH:
            continue
        frame = bytearray([first])
        while len(frame) < 133:
            byte = line.byte(WAIT)
            if byte is None:
                raise Failed("Fatal timeout")
            frame.append(byte)
        number, data = frame[1], bytes(frame[3:131])
        if frame[2] != (~number & 0xFF) or struct.unpack(">H", bytes(frame[131:133]))[0] != crc16(data):
            line.send(answer(NAK, expected))
            continue
        if open_file is None and number == 0:
            size = struct.unpack("<I", data[0:4])[0]
            name = data[8:25].split(b"\0")[0].decode()
            if not name:
                line.send(answer(ACK, 0))
                return
            open_file = (name, size, bytearray())
            expected = 1
            line.send(answer(ACK, 0))
        elif open_file is not None and number == (expected & 0xFF):
            open_file[2].extend(data)
            line.send(answer(ACK, number))
            expected += 1


def answers(line, wait):
    """The next answer as (kind, number or None), None after `wait` seconds of silence."""
    while True:
        kind = line.byte(wait)
        if kind is None:
            return None
        if kind == CAN:
            raise Failed("the receiver cancelled")
        if kind not in (ACK, NAK, POLL):
            continue
        # A number and its complement may follow, at once.
        number = line.byte(0.5)
        if number is None:
            return kind, None
        complement = line.byte(0.5)
        if complement is not None and complement == (~number & 0xFF):
            return kind, number
        # Not a number: read again as an answer of its own.
        line.held[0:0] = bytes(b for b in (number, complement) if b is not None)
        return kind, None


def send(line, end, paths):
    def poll():
        while True:
            got = answers(line, WAIT)
            if got is None:
                raise Failed("Fatal timeout")
            if got[0] != ACK and got[1] is None:
                return

    def acked():
        while True:
            got = answers(line, WAIT)
            if got is None:
                raise Failed("Fatal timeout")
            return got[0] == ACK

    for index, path in enumerate(paths):
        poll()
        data = open(path, "rb").read()
        overdrive = end == "abort"
        while True:
            line.send(block_zero(os.path.basename(path), len(data), overdrive))
            if acked():
                break
        for number, at in enumerate(range(0, len(data), 128), start=1):
            if end == "abort" and index == 1 and number == 4:
                line.send(bytes([CAN]) * 8)
                raise Failed("aborted")
            line.send(block(number, data[at:at + 128]))
        eots = 0
        last = ((len(data) + 127) // 128 + 1) & 0xFF  # the EOT's number
        while True:
            line.send(bytes([EOT]))
            # Blocks streamed ahead of the EOT are answered first: the EOT's answer names it.
            while True:
                got = answers(line, WAIT)
                if got is None:
                    raise Failed("Fatal timeout")
                if got[1] is None or got[1] == last:
                    break
            if got[0] == ACK:
                break
            eots += 1
            if eots > 10:
                raise Failed("Too many errors")
    if end == "no-end":
        return
    poll()
    line.send(bytes([EOT]))
    for _ in range(10):
        got = answers(line, WAIT)
        if got is None:
            raise Failed("Fatal timeout")
        if got[0] == ACK:
            return
        if end == "repeats":
            line.send(bytes([EOT]))
    raise Failed("Too many errors")


def eot(line):
    if line.byte(WAIT) is None:
        raise Failed("no poll came")
    line.send(bytes([EOT]))


def with_xmodem(line, direction, path):
    import xmodem

    def getc(size, timeout=1):
        data = bytearray()
        while len(data) < size:
            byte = line.byte(timeout)
            if byte is None:
                return None
            data.append(byte)
        return bytes(data)

    def putc(data, timeout=1):
        line.send(data)
        return len(data)

    modem = xmodem.XMODEM(getc, putc)
    if direction == "receive":
        with open(path, "wb") as stream:
            ok = modem.recv(stream, crc_mode=1, retry=4, timeout=3)
    else:
        with open(path, "rb") as stream:
            ok = modem.send(stream, retry=4, timeout=3)
    if not ok:
        raise Failed("python3-xmodem: the transfer failed")


def main():
    line = Line(sys.argv[1])
    mode = sys.argv[2]
    status = 0
    try:
        if mode == "receive":
            receive(line, sys.argv[3])
        elif mode == "send":
            send(line, sys.argv[3], sys.argv[4:])
        elif mode == "eot":
            eot(line)
        elif mode in ("xmodem-receive", "xmodem-send"):
            with_xmodem(line, mode.split("-")[1], sys.argv[3])
        else:
            raise SystemExit("unknown mode " + mode)
        print("far end: done")
    except Failed as why:
        print("far end: " + str(why))
        status = 1
    sys.stdout.flush()
    line.linger()
    sys.exit(status)


if __name__ == "__main__":
    main()
