#!/usr/bin/env python3
"""A board's way of running an external protocol: the program on one pseudo-terminal for its
standard input, output and error, started without a shell in a session of its own with the
pty as its controlling terminal (as node-pty does), the pty's master relayed to the caller's
TCP connection. Every byte the program puts on the pty is also kept in RECORD: what the caller
received.

    pty_board.py PORT_FILE RECORD -- PROGRAM ARGUMENTS...

Listens on 127.0.0.1, writes the port to PORT_FILE once it listens, takes one connection,
then runs the program; ends with the program's status once it has ended and its output is
relayed."""
import fcntl
import listener
import os
import select
import socket
import subprocess
import sys
import termios


def main():
    port_file, record_path = sys.argv[1], sys.argv[2]
    assert sys.argv[3] == "--"
    command = sys.argv[4:]
    caller = listener.accept_one(port_file)

    master, slave = os.openpty()

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    program = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                               preexec_fn=controlling_terminal, close_fds=True)
    os.close(slave)
    record = open(record_path, "wb")
    caller_open = True
    while True:
        watched = [master] + ([caller] if caller_open else [])
        ready, _, _ = select.select(watched, [], [], 1.0)
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break  # every holder of the pty's slave is gone
            record.write(data)
            record.flush()
            if caller_open:
                try:
                    caller.sendall(data)
                except OSError:
                    caller_open = False
        if caller_open and caller in ready:
            data = caller.recv(65536)
            if not data:
                caller_open = False
            else:
                os.write(master, data)
    status = program.wait()
    record.close()
    try:
        caller.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    caller.close()
    sys.exit(status if status >= 0 else 128 - status)


main()
