#!/usr/bin/env python3
"""A stand-in board of the tests' own, written apart from the drivers' telnet code.

    telnet_board.py PORT_FILE [--fd N] -- PROGRAM ARGS...

Takes one telnet call on 127.0.0.1 (the port the system picks is written to PORT_FILE) and,
as a board does when a caller connects, agrees BINARY both ways with the caller's client and
offers ECHO and SUPPRESS-GO-AHEAD (so that a telnet client goes to character mode). Once each
of its four requests has its answer it hands the connection over: PROGRAM runs with it as its
standard input and output, or with --fd N as its descriptor N (standard input /dev/null). The
caller's client then has BINARY in force both ways and rightly says nothing when it is offered
again. The board reads the call a byte at a time and never past the last answer, so that
nothing meant for PROGRAM is lost. Ends with PROGRAM's status; with status 3 and a line saying
why when the caller refuses BINARY, sends data before the negotiation is over or hangs up.
"""
import os
import socket
import subprocess
import sys

from listener import accept_one

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3
NAMES = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL"}


def refuse(reason):
    sys.stderr.write("telnet_board.py: %s\n" % reason)
    sys.exit(3)


def negotiate(connection):
    # What the board asked for, each one way: ("we", option) for its WILL, ("he", option) for
    # its DO; the value is the answer once it has come.
    asked = {("we", ECHO): None, ("we", SGA): None, ("we", BINARY): None, ("he", BINARY): None}
    on = set()  # what is agreed, each one way
    connection.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY]))
    state, verb = "data", 0
    while None in asked.values():
        byte = connection.recv(1)
        if not byte:
            refuse("the caller hung up during the negotiation")
        byte = byte[0]
        if state == "data":
            if byte != IAC:
                refuse("the caller sent data before the negotiation was over")
            state = "iac"
        elif state == "iac":
            state = "data"
            if byte in NAMES:
                state, verb = "option", byte
            elif byte == SB:
                state = "sb"
            elif byte == IAC:
                refuse("the caller sent data before the negotiation was over")
        elif state == "option":
            state = "data"
            side = "we" if verb in (DO, DONT) else "he"
            yes = verb in (DO, WILL)
            if asked.get((side, byte), False) is None:  # the answer to its own request
                asked[(side, byte)] = yes
                if yes:
                    on.add((side, byte))
                continue
            # The caller's own request: agreed for BINARY and SGA, answered only on a change.
            agree = yes and byte in (BINARY, SGA)
            if agree == ((side, byte) in on):
                continue
            if agree:
                on.add((side, byte))
            else:
                on.discard((side, byte))
            if side == "we":
                reply = WILL if agree else WONT
            else:
                reply = DO if agree else DONT
            connection.sendall(bytes([IAC, reply, byte]))
        elif state == "sb":
            if byte == IAC:
                state = "sb-iac"
        elif state == "sb-iac":
            state = "data" if byte == SE else "sb"
    if not (asked[("we", BINARY)] and asked[("he", BINARY)]):
        refuse("the caller refused BINARY")


def main(arguments):
    if "--" not in arguments:
        sys.exit(__doc__)
    split = arguments.index("--")
    words, command = arguments[:split], arguments[split + 1:]
    descriptor = int(words[words.index("--fd") + 1]) if "--fd" in words else None
    connection = accept_one(words[0])
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    negotiate(connection)
    if descriptor is None:
        program = subprocess.Popen(command, stdin=connection.fileno(), stdout=connection.fileno())
    else:
        own = connection.fileno() == descriptor
        if not own:
            os.dup2(connection.fileno(), descriptor, inheritable=True)
        with open(os.devnull) as nothing:
            program = subprocess.Popen(command, stdin=nothing, pass_fds=(descriptor,))
        if not own:
            os.close(descriptor)
    status = program.wait()
    connection.close()  # the board hangs up after the transfer
    sys.exit(status)


if __name__ == "__main__":
    main(sys.argv[1:])
