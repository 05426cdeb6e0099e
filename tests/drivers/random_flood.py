#!/usr/bin/env python3
"""A far end that floods the line with random bytes: it listens on 127.0.0.1, writes the port it
got into PORT_FILE, takes one connection and then, until the other side closes, sends seeded
random bytes at RATE bytes a second ("full": as fast as the line takes them); what comes is read
and dropped. With a START byte (hex) that byte goes first, so that the flood begins with the
receiver's request. Written for the tests, apart from the drivers.

    random_flood.py RATE|full SEED PORT_FILE [START]
"""
import listener
import random
import select
import sys
import time

rate, seed, port_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
start = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else b""
line = listener.accept_one(port_file)
line.setblocking(False)
noise = random.Random(seed)
chunk = 4096 if rate == "full" else max(1, int(rate) // 50)
gap = 0.0 if rate == "full" else chunk / int(rate)
pending = start
next_send = time.monotonic()
while True:
    wait = max(0.0, next_send - time.monotonic())
    writable = [line] if wait == 0.0 else []
    readable, ready, _ = select.select([line], writable, [], None if writable else wait)
    try:
        if readable and not line.recv(65536):
            break
        if ready:
            if not pending:
                pending = bytes(noise.getrandbits(8) for _ in range(chunk))
                next_send = time.monotonic() + gap
            sent = line.send(pending)
            pending = pending[sent:]
    except (BlockingIOError, InterruptedError):
        pass
    except OSError:
        break
