#!/usr/bin/env python3
"""A hostile telnet server of the tests' own, written apart from the drivers' telnet code.

    hostile_telnet.py MODE listen PORT_FILE [COUNT_FILE]
    hostile_telnet.py MODE connect HOST PORT [COUNT_FILE]

listen takes one connection on 127.0.0.1 (the port the system picks is written to PORT_FILE);
connect makes one (the caller of a board). Either way it sends no data byte at all, only what
MODE says:
    flood-never-reads        requests for every option, switched on and off, as fast as the
                             connection takes them; never reads a byte
    ping-pong                contradicts every command the other end sends (DO with WONT,
                             DONT with WILL, WILL with DONT, WONT with DO), after asking for
                             TTYPE both ways, and for BINARY, ECHO and SGA both ways again once
                             the opening is over
    nop-keepalive            IAC NOP every half second
    subnegotiation-keepalive a subnegotiation that never ends, a byte of it every half second
Every mode but the flood reads what comes and keeps the number of commands the other end sent
in COUNT_FILE, rewritten after each. Ends when the other end hangs up.
"""
import os
import socket
import sys
import threading
import time

from listener import accept_one

IAC, DONT, DO, WONT, WILL, SB, NOP = 255, 254, 253, 252, 251, 250, 241
BINARY, ECHO, SGA, TTYPE = 0, 1, 3, 24
CONTRADICTION = {DO: WONT, DONT: WILL, WILL: DONT, WONT: DO}


def flood(connection):
    requests = bytearray()
    for option in range(256):
        for verb in (WILL, DO, WONT, DONT):
            requests += bytes([IAC, verb, option])
    while True:
        connection.sendall(requests)


class Reader:
    """Reads the other end's commands, counting them; `answer` gets each (verb, option)."""

    def __init__(self, connection, count_file, answer=None):
        self.connection = connection
        self.count_file = count_file
        self.answer = answer
        self.commands = 0
        self.state = "data"
        self.verb = 0

    def note(self):
        if self.count_file:
            with open(self.count_file + ".part", "w") as part:
                part.write("%d\n" % self.commands)
            os.replace(self.count_file + ".part", self.count_file)

    def run(self):
        self.note()
        while True:
            raw = self.connection.recv(65536)
            if not raw:
                return
            for byte in raw:
                if self.state == "data":
                    if byte == IAC:
                        self.state = "iac"
                elif self.state == "iac":
                    self.state = "data"
                    if byte in CONTRADICTION:
                        self.state, self.verb = "option", byte
                elif self.state == "option":
                    self.state = "data"
                    self.commands += 1
                    if self.answer:
                        self.answer(self.verb, byte)
            self.note()


def main(arguments):
    if len(arguments) < 3 or arguments[1] not in ("listen", "connect"):
        sys.exit(__doc__)
    mode = arguments[0]
    if arguments[1] == "listen":
        connection = accept_one(arguments[2])
        rest = arguments[3:]
    else:
        connection = socket.create_connection((arguments[2], int(arguments[3])))
        rest = arguments[4:]
    count_file = rest[0] if rest else None
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    send_lock = threading.Lock()

    def send(raw):
        with send_lock:
            connection.sendall(raw)

    try:
        if mode == "flood-never-reads":
            flood(connection)
        elif mode == "ping-pong":
            def contradict(verb, option):
                send(bytes([IAC, CONTRADICTION[verb], option]))
            send(bytes([IAC, WILL, TTYPE, IAC, DO, TTYPE]))
            reader = Reader(connection, count_file, contradict)
            again = bytearray()
            for option in (BINARY, ECHO, SGA):
                again += bytes([IAC, WILL, option, IAC, DO, option])
            threading.Thread(target=lambda: (time.sleep(0.5), send(bytes(again))), daemon=True).start()
            reader.run()
        elif mode in ("nop-keepalive", "subnegotiation-keepalive"):
            threading.Thread(target=Reader(connection, count_file).run, daemon=True).start()
            if mode == "nop-keepalive":
                beat = bytes([IAC, NOP])
            else:
                send(bytes([IAC, SB, TTYPE]))
                beat = b"x"
            while True:
                send(beat)
                time.sleep(0.5)
        else:
            sys.exit("unknown mode " + mode)
    except OSError:
        pass  # the other end hung up


if __name__ == "__main__":
    main(sys.argv[1:])
