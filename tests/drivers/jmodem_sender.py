#!/usr/bin/env python3
"""A JMODEM sender of the tests' own, behaving as the sender that callers run: it listens on
127.0.0.1, writes the port it got into PORT_FILE, takes one connection and sends FILE.

  quick  after the ACK of the last block (the file's end, or the batch's empty header) it
         closes the line at once and exits, as that sender does.
  late   it opens the line late: it waits for the first byte (the receiver's first NAK),
         throws away everything that came so far, and then waits 5 s for a NAK; none coming,
         it sends its own and waits for the ACK. LOG gets "start: the receiver's NAK" or
         "start: own NAK after 5 s".

With "batch" the file goes as a Jmodem Batch: a header block (name, NUL, size in decimal,
type 08) before it and an empty header after. Blocks carry 1024 data bytes, type 01, the last
04; the check word is the rotate-and-sum of every byte before it. Written for the tests, apart
from the drivers.

    jmodem_sender.py quick|late single|batch FILE PORT_FILE LOG
"""
import listener
import os
import select
import sys
import time

ACK, NAK = 0x06, 0x15
mode, form, path, port_file, log_path = sys.argv[1:6]
log = open(log_path, "a")


def say(text):
    log.write(text + "\n")
    log.flush()


def check_value(data):
    total = 0
    for index, byte in enumerate(data):
        total = (total + byte) & 0xFFFF
        turn = (len(data) - index) & 7
        total = ((total << turn) | (total >> (16 - turn))) & 0xFFFF
    return total


def block(number, kind, data):
    head = (len(data) + 6).to_bytes(2, "little") + bytes([kind, number & 0xFF]) + data
    return head + check_value(head).to_bytes(2, "little")


def read_byte(line, seconds):
    """One byte, or None after `seconds`."""
    ready, _, _ = select.select([line], [], [], seconds)
    if not ready:
        return None
    got = line.recv(1)
    if not got:
        say("the line closed")
        sys.exit(1)
    return got[0]


def drain(line):
    while select.select([line], [], [], 0)[0]:
        if not line.recv(65536):
            sys.exit(1)


line = listener.accept_one(port_file)

# The handshake: a NAK from the receiver is answered with an ACK.
if mode == "late":
    if read_byte(line, 60) is None:
        sys.exit(1)
    drain(line)
    opened = time.monotonic()
    while True:
        left = opened + 5 - time.monotonic()
        byte = read_byte(line, max(0.0, left)) if left > 0 else None
        if byte == NAK:
            say("start: the receiver's NAK after %.1f s" % (time.monotonic() - opened))
            line.sendall(bytes([ACK]))
            break
        if byte is None:
            say("start: own NAK after 5 s")
            line.sendall(bytes([NAK]))
            if read_byte(line, 10) != ACK:
                sys.exit(1)
            break
else:
    while read_byte(line, 60) != NAK:
        pass
    line.sendall(bytes([ACK]))
time.sleep(0.1)  # the sender's own pause before its first block, as that sender has
drain(line)

data = open(path, "rb").read()
blocks = []
number = 0
if form == "batch":
    number += 1
    blocks.append(block(number, 0x08, os.path.basename(path).encode() + b"\0" + str(len(data)).encode()))
pieces = [data[at:at + 1024] for at in range(0, len(data), 1024)] or [b""]
for index, piece in enumerate(pieces):
    number += 1
    blocks.append(block(number, 0x04 if index == len(pieces) - 1 else 0x01, piece))
if form == "batch":
    number += 1
    blocks.append(block(number, 0x08, b""))

for sent in blocks:
    for _ in range(10):
        line.sendall(sent)
        answer = read_byte(line, 10)
        if answer == ACK:
            break
    else:
        say("no ACK")
        sys.exit(1)
# The last ACK came: gone at once.
say("sent")
line.close()
