#!/usr/bin/env python3
"""A far end that never stops talking: it listens on 127.0.0.1, writes the port it got into
PORT_FILE, takes one connection and then, until the other side closes, drips one random byte a
second ("drip") or keeps the line full of random bytes ("flood"); what comes is read and
dropped. Written for the tests, apart from the drivers.

    hostile_line.py drip|flood PORT_FILE
"""
import os
import random
import select
import socket
import sys
import time

kind, port_file = sys.argv[1], sys.argv[2]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(1)
with open(port_file + ".new", "w") as out:
    out.write(str(server.getsockname()[1]))
os.rename(port_file + ".new", port_file)
line, _ = server.accept()
line.setblocking(False)
noise = random.Random(1)
next_drip = time.monotonic()
while True:
    wanted = [line] if kind == "drip" else [line]
    writable = [line] if kind == "flood" else []
    timeout = max(0.0, next_drip - time.monotonic()) if kind == "drip" else None
    readable, ready, _ = select.select(wanted, writable, [], timeout)
    try:
        if readable and not line.recv(65536):
            break
        if kind == "flood" and ready:
            line.send(bytes(noise.getrandbits(8) for _ in range(4096)))
        if kind == "drip" and time.monotonic() >= next_drip:
            line.send(bytes([noise.getrandbits(8)]))
            next_drip += 1.0
    except (BlockingIOError, InterruptedError):
        pass
    except OSError:
        break
