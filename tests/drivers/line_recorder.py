#!/usr/bin/env python3
"""A far end that listens and records: it listens on 127.0.0.1, writes its port into
PORT_FILE, takes one connection, sends PROMPT (hex, may be empty) once, and writes every byte
that comes into RECORD until the other side closes; HEARD appears when the first byte has come.
Written for the tests, apart from the drivers.

    line_recorder.py PORT_FILE RECORD HEARD [PROMPT_HEX]
"""
import listener
import os
import sys

port_file, record, heard = sys.argv[1:4]
prompt = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else b""
line = listener.accept_one(port_file)
if prompt:
    line.sendall(prompt)
got = bytearray()
while True:
    try:
        chunk = line.recv(65536)
    except OSError:
        break
    if not chunk:
        break
    if not got:
        open(heard, "w").close()
    got += chunk
with open(record + ".new", "wb") as out:
    out.write(got)
os.rename(record + ".new", record)
