#!/usr/bin/env python3
"""Far ends of the tests' own for YMODEM, on standard input and output (behind socat, as lrzsz
runs in the peer tests), written from the protocol's description and apart from the drivers.

  ymodem_far_end.py eats-g SENT=FILE...   a YMODEM-G sender as a board's program sends: it
      waits for G, sends block 0 (name, size, date in octal), takes the next byte as the ACK
      it looks for there (so the G that follows block 0 is eaten), waits for G, streams the
      file in 1K blocks, sends EOT until it is ACKed; after the last file, the empty block 0,
      then waits a little for its ACK. SENT is the name that travels, FILE the file sent.
  ymodem_far_end.py flood SECONDS         random bytes as fast as the line takes them, for at
      most SECONDS, but never a CAN (two would end the transfer at once, which proves nothing);
      what comes in is read and thrown away.

Ends with 0 when the batch went as a sender sees it (or the flood ran its time or lost its
line), 1 when the receiver cancelled or went silent.
"""
import os
import random
import select
import sys
import time
from check_values import crc16

SOH, STX, EOT, ACK, NAK, CAN = 1, 2, 4, 6, 0x15, 0x18


def block(number, data, size):
    data = data.ljust(size, b"\0" if number == 0 else b"\x1a")
    check = crc16(data)
    return bytes([STX if size == 1024 else SOH, number & 0xFF, ~number & 0xFF]) + data + bytes([check >> 8, check & 0xFF])


def send(data):
    while data:
        written = os.write(1, data)
        data = data[written:]


def read_byte(seconds):
    """The next byte from the receiver, or None after `seconds` of silence."""
    ready, _, _ = select.select([0], [], [], seconds)
    if not ready:
        return None
    got = os.read(0, 1)
    if not got:
        sys.exit("the line closed")
    return got[0]


def await_byte(wanted, seconds=60):
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        byte = read_byte(deadline - time.monotonic())
        if byte == CAN and last == CAN:
            sys.exit("the receiver cancelled")
        if byte in wanted:
            return byte
        last = byte
    sys.exit("no %r in time" % wanted)


def eats_g(pairs):
    for pair in pairs:
        sent, path = pair.split("=", 1)
        data = open(path, "rb").read()
        await_byte({ord("G")})
        header = sent.encode() + b"\0" + b"%d %o" % (len(data), int(os.stat(path).st_mtime))
        send(block(0, header, 128 if len(header) < 128 else 1024))
        read_byte(10)  # the ACK this sender looks for after block 0: whatever comes is taken
        await_byte({ord("G")})
        for number, at in enumerate(range(0, len(data), 1024), start=1):
            send(block(number, data[at:at + 1024], 1024))
        for _ in range(10):
            send(bytes([EOT]))
            if await_byte({ACK, NAK}, 10) == ACK:
                break
        else:
            sys.exit("EOT was never ACKed")
    await_byte({ord("G")})
    send(block(0, b"", 128))
    # The closing block 0's ACK, if the receiver gives one; the batch is over either way.
    read_byte(2)


def flood(seconds):
    end = time.monotonic() + seconds
    generator = random.Random(7)
    while time.monotonic() < end:
        readable, writable, _ = select.select([0], [1], [], 1)
        if readable and not os.read(0, 4096):
            return
        if writable:
            try:
                send(bytes(byte for byte in generator.randbytes(256) if byte != CAN))
            except BrokenPipeError:
                return


def main():
    if sys.argv[1] == "eats-g":
        eats_g(sys.argv[2:])
    elif sys.argv[1] == "flood":
        flood(float(sys.argv[2]))
    else:
        sys.exit("unknown far end " + sys.argv[1])


main()
