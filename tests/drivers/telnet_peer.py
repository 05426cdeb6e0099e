#!/usr/bin/env python3
"""The tests' own telnet far end, written apart from the drivers' telnet code.

    telnet_peer.py listen PORT_FILE [options] -- PROGRAM ARGS...
    telnet_peer.py connect HOST PORT [options] -- PROGRAM ARGS...

listen takes one connection on 127.0.0.1 (the port the system picks is written to PORT_FILE);
connect makes one. Either way PROGRAM (plain rz, sz or kermit) runs with its standard input
and output on a socket pair, and the peer passes the bytes between it and the connection,
coded as telnet: IAC doubled going out and undoubled coming in, commands and subnegotiations
taken out. It asks for BINARY both ways and holds its data until its WILL BINARY has an
answer. Options:
    --refuse-binary   never agree to BINARY: both directions stay the network virtual
                      terminal's, where CR travels as CR NUL
    --silent-binary   as a board's transfer program on a socket does: asks for nothing, codes
                      binary both ways from the start, leaves the other end's WILL BINARY
                      unanswered, and answers its DO BINARY with WILL BINARY only once the
                      first data byte from it has come (the log then says "data" first and
                      "sent WILL 0" after)
    --chatter         also ask for options nobody needs, send a subnegotiation and
                      interleave NOP and GA commands with the data
    --log FILE        the commands the other end sent, one per line, such as "DONT 24"
    --pty             PROGRAM gets a raw pseudo-terminal as its controlling terminal and
                      standard input and output instead (C-Kermit talks to its terminal)
Ends with the program's status.
"""
import fcntl
import os
import pty
import socket
import subprocess
import sys
import termios
import threading
import tty

from listener import accept_one

IAC, DONT, DO, WONT, WILL, SB, SE, NOP, GA = 255, 254, 253, 252, 251, 250, 240, 241, 249
BINARY, ECHO, SGA, TTYPE = 0, 1, 3, 24
NAMES = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL"}


class Peer:
    def __init__(self, connection, refuse_binary, chatter, log, silent_binary=False):
        self.connection = connection
        self.refuse = refuse_binary
        self.silent = silent_binary
        self.answer_held = False      # silent: the other end's DO BINARY waits for its data
        self.seen_data = False
        self.chatter = chatter
        self.log = log
        self.write_lock = threading.Lock()
        self.send_binary = False      # our data is binary (they said DO to our WILL)
        self.receive_binary = False   # their data is binary (they said WILL)
        self.asked_will = False
        self.asked_do = False
        self.asked_others = set()     # ("we", option) for its WILL, ("he", option) for its DO
        self.settled = threading.Event()
        self.carriage_return = False  # NVT: the byte before was a CR
        self.state = "data"
        self.verb = 0

    def send(self, raw):
        with self.write_lock:
            self.connection.sendall(raw)

    def note(self, line):
        if self.log:
            self.log.write(line + "\n")
            self.log.flush()

    def opening(self):
        requests = b""
        if self.silent:
            self.send_binary = self.receive_binary = True
            self.settled.set()
        elif not self.refuse:
            self.asked_will = self.asked_do = True
            requests += bytes([IAC, WILL, BINARY, IAC, DO, BINARY])
        else:
            self.settled.set()
        if self.chatter:
            requests += bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, NOP])
            self.asked_others = {("we", ECHO), ("we", SGA), ("he", TTYPE)}
            requests += bytes([IAC, SB, TTYPE, 1, IAC, IAC, IAC, SE])
        if requests:
            self.send(requests)

    def answer(self, verb, option):
        self.note("%s %d" % (NAMES[verb], option))
        reply = None
        side = "we" if verb in (DO, DONT) else "he"
        if self.silent and option == BINARY:
            if verb == DO and not self.seen_data:
                self.answer_held = True
            elif verb == DO:
                reply = WILL
            # WILL BINARY: in force already here, so no answer; a refusal is not expected
        elif (side, option) in self.asked_others:
            self.asked_others.discard((side, option))  # the answer to its own request
        elif option != BINARY or self.refuse:
            if verb == DO:
                reply = WONT
            elif verb == WILL:
                reply = DONT
        elif verb in (DO, DONT):
            yes = verb == DO
            if self.asked_will:
                self.asked_will = False
                self.send_binary = yes
                self.settled.set()
            elif self.send_binary != yes:
                self.send_binary = yes
                reply = WILL if yes else WONT
        else:
            yes = verb == WILL
            if self.asked_do:
                self.asked_do = False
                self.receive_binary = yes
            elif self.receive_binary != yes:
                self.receive_binary = yes
                reply = DO if yes else DONT
        if reply is not None:
            self.send(bytes([IAC, reply, option]))
            if self.silent:
                self.note("sent %s %d" % (NAMES[reply], option))

    def decode(self, raw):
        data = bytearray()
        for byte in raw:
            if self.state == "data":
                if self.carriage_return:
                    self.carriage_return = False
                    if byte == 0:
                        continue
                if byte == IAC:
                    self.state = "iac"
                else:
                    self.saw_data()
                    data.append(byte)
                    self.carriage_return = byte == 13 and not self.receive_binary
            elif self.state == "iac":
                self.state = "data"
                if byte == IAC:
                    self.saw_data()
                    data.append(IAC)
                elif byte in NAMES:
                    self.state, self.verb = "option", byte
                elif byte == SB:
                    self.state = "sb"
            elif self.state == "option":
                self.state = "data"
                self.answer(self.verb, byte)
            elif self.state == "sb":
                if byte == IAC:
                    self.state = "sb-iac"
            elif self.state == "sb-iac":
                self.state = "data" if byte == SE else "sb"
        return bytes(data)

    def saw_data(self):
        if self.seen_data:
            return
        self.seen_data = True
        if not self.silent:
            return
        self.note("data")
        if self.answer_held:
            self.answer_held = False
            self.send(bytes([IAC, WILL, BINARY]))
            self.note("sent WILL 0")

    def encode(self, data):
        coded = data.replace(b"\xff", b"\xff\xff")
        if not self.send_binary:
            coded = coded.replace(b"\r", b"\r\0")
        if self.chatter:
            coded = bytes([IAC, NOP]) + coded + bytes([IAC, GA])
        return coded


class TerminalEnd:
    """The driver's side of a pseudo-terminal, with the calls the copying uses of a socket."""

    def __init__(self, descriptor):
        self.descriptor = descriptor

    def sendall(self, data):
        while data:
            data = data[os.write(self.descriptor, data):]

    def recv(self, size):
        try:
            return os.read(self.descriptor, size)
        except OSError:  # EIO: the program has closed the terminal
            return b""

    def shutdown(self, how):
        pass


def copy_from_line(peer, program):
    try:
        while True:
            raw = peer.connection.recv(65536)
            if not raw:
                break
            data = peer.decode(raw)
            if data:
                program.sendall(data)
    except OSError:
        pass
    try:
        program.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def copy_to_line(peer, program):
    peer.settled.wait(5)
    try:
        while True:
            data = program.recv(65536)
            if not data:
                break
            peer.send(peer.encode(data))
    except OSError:
        pass


def main(arguments):
    if "--" not in arguments:
        sys.exit(__doc__)
    split = arguments.index("--")
    words, command = arguments[:split], arguments[split + 1:]
    refuse, chatter, log = "--refuse-binary" in words, "--chatter" in words, None
    silent = "--silent-binary" in words
    if "--log" in words:
        log = open(words[words.index("--log") + 1], "w")
    if words[0] == "listen":
        connection = accept_one(words[1])
    else:
        connection = socket.create_connection((words[1], int(words[2])))
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    if "--pty" in words:
        main_end, terminal = pty.openpty()
        tty.setraw(terminal)
        program = subprocess.Popen(command, stdin=terminal, stdout=terminal, start_new_session=True,
                                   preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(terminal)
        ours = TerminalEnd(main_end)
    else:
        ours, theirs = socket.socketpair()
        program = subprocess.Popen(command, stdin=theirs, stdout=theirs)
        theirs.close()
    peer = Peer(connection, refuse, chatter, log, silent)
    peer.opening()
    threading.Thread(target=copy_from_line, args=(peer, ours), daemon=True).start()
    to_line = threading.Thread(target=copy_to_line, args=(peer, ours))
    to_line.start()
    status = program.wait()
    to_line.join(10)
    try:
        connection.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    sys.exit(status)


if __name__ == "__main__":
    main(sys.argv[1:])
