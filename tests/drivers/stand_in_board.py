#!/usr/bin/env python3
"""A stand-in board of the tests' own: a caller's telnet session running xferhub as the board's
external protocol, and the board's reading of the result.

    stand_in_board.py PORT_FILE REPORT --folder DIR --dszlog LOG [--iacs] [--queue FILE]
                      [--list LIST] [--transcript FILE] -- XFERHUB WORDS...

Takes one telnet call on 127.0.0.1 (the port goes to PORT_FILE) and, as a board does at connect,
offers WILL ECHO, WILL SGA, WILL BINARY and DO BINARY and waits for the answers (the caller's
client has BINARY in force both ways before xferhub starts). Then it runs XFERHUB WORDS and the
queued files, without a shell, in DIR (the upload folder), with one pseudo-terminal as its
standard input, output and error, as boards do, and passes bytes between that terminal and the
call until xferhub has ended and the terminal is drained; then it hangs up. With --transcript,
every byte the terminal gave the caller goes to FILE as well.

The line is XFERHUB_PORT1=stdin,telnet (the driver codes telnet itself), or with --iacs
XFERHUB_PORT1=stdin with the board processing telnet itself: a doubled 0xFF from the caller
becomes one, every command and subnegotiation is taken out (a request the board has not agreed
to is refused), and each 0xFF to the caller is doubled.

The queued files (FILE: one absolute path a line, UTF-8) are passed as they are, one argument
each, or with --list as `@LIST`, a list file the board writes (one path a line).

REPORT gets, in JSON, xferhub's status and what each board makes of it:
  enigma       the files it counts: for a send, every queued file when the status is 0, else
               none; for a receive, every regular file in DIR, whatever the status.
  synchronet   from DSZLOG, a line per file: failed when its letter is E, L or s or its size
               0; the name is the text between the block size and the serial number.
  wwiv         from DSZLOG, the lines of at least 11 blank-separated fields, the name being
               field 10 (counting from 0: the letter is field 0); the shorter lines it skips.
The pseudo-terminal is set raw before xferhub starts, so that nothing the caller sends first
is echoed or held back by the terminal.
"""
import json
import os
import pty
import re
import socket
import subprocess
import sys
import termios
import threading
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from listener import accept_one  # noqa: E402  the tests' own listening
from telnet_board import negotiate  # noqa: E402  the tests' own offers at connect

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
AGREED = {(DO, 0), (DO, 1), (DO, 3), (WILL, 0), (WILL, 3)}  # what the board has in force

# DSZ's layout as the drivers write it: letter, bytes, bps, cps, errors, flow stops, block
# size, the name, a serial number.
LOG_LINE = re.compile(rb"^(\S)\s+(\d+)\s+\d+ bps\s+\d+ cps\s+\d+ errors\s+\d+\s+\d+ (.*) (\d+)\r?$")


class Iacs:
    """The board's own telnet processing on the caller's bytes (the line is plain stdin)."""

    def __init__(self, connection):
        self.connection = connection
        self.state, self.verb = "data", 0

    def take(self, data):
        out = bytearray()
        for byte in data:
            if self.state == "data":
                if byte == IAC:
                    self.state = "iac"
                else:
                    out.append(byte)
            elif self.state == "iac":
                self.state = "data"
                if byte == IAC:
                    out.append(IAC)
                elif byte in (DO, DONT, WILL, WONT):
                    self.state, self.verb = "option", byte
                elif byte == SB:
                    self.state = "sb"
            elif self.state == "option":
                self.state = "data"
                if self.verb in (DO, WILL) and (self.verb, byte) not in AGREED:
                    self.connection.sendall(bytes([IAC, WONT if self.verb == DO else DONT, byte]))
            elif self.state == "sb":
                if byte == IAC:
                    self.state = "sb-iac"
            elif self.state == "sb-iac":
                self.state = "data" if byte == SE else "sb"
        return bytes(out)


def relay(connection, main_end, iacs, program, transcript):
    iac_filter = Iacs(connection) if iacs else None

    def from_caller():
        try:
            while True:
                data = connection.recv(65536)
                if not data:
                    return
                if iac_filter:
                    data = iac_filter.take(data)
                while data and program.poll() is None:
                    data = data[os.write(main_end, data):]
        except OSError:
            pass

    threading.Thread(target=from_caller, daemon=True).start()
    # To the caller until every holder of the terminal has closed it (EIO), after xferhub ended.
    try:
        while True:
            data = os.read(main_end, 65536)
            if not data:
                break
            if transcript:
                transcript.write(data)
            if iacs:
                data = data.replace(b"\xff", b"\xff\xff")
            connection.sendall(data)
    except OSError:
        pass


def readings(status, sending, queued, folder, dszlog):
    lines = []
    if os.path.exists(dszlog):
        with open(dszlog, "rb") as log:
            lines = [line.rstrip(b"\n") for line in log if line.strip()]
    if sending:
        enigma = list(queued) if status == 0 else []
    else:
        enigma = sorted(
            os.path.join(folder, name) for name in os.listdir(folder) if os.path.isfile(os.path.join(folder, name)))
    synchronet = {"good": [], "failed": []}
    wwiv = {"names": [], "skipped": 0}
    for line in lines:
        match = LOG_LINE.match(line)
        if match:
            letter, size, name = match.group(1), int(match.group(2)), match.group(3).decode("utf-8", "replace")
            failed = letter in (b"E", b"L", b"s") or size == 0
            synchronet["failed" if failed else "good"].append(name)
        else:
            synchronet["failed"].append(line.decode("utf-8", "replace"))
        fields = line.split()
        if len(fields) >= 11:
            wwiv["names"].append({"letter": fields[0].decode(), "name": fields[10].decode("utf-8", "replace")})
        else:
            wwiv["skipped"] += 1
    return {
        "status": status,
        "enigma": enigma,
        "synchronet": synchronet,
        "wwiv": wwiv,
        "dszlog": [line.decode("utf-8", "replace") for line in lines]
    }


def main(arguments):
    if "--" not in arguments:
        sys.exit(__doc__)
    split = arguments.index("--")
    words, command = arguments[:split], arguments[split + 1:]
    port_file, report = words[0], words[1]

    def option(name):
        return words[words.index(name) + 1] if name in words else None

    folder, dszlog, queue, list_path = option("--folder"), option("--dszlog"), option("--queue"), option("--list")
    iacs = "--iacs" in words
    queued = []
    if queue:
        with open(queue, encoding="utf-8") as lines:
            queued = [line.rstrip("\n") for line in lines if line.strip()]
    names = queued
    if list_path:
        with open(list_path, "w", encoding="utf-8") as listing:
            listing.write("".join(path + "\n" for path in queued))
        names = ["@" + list_path]
    sending = any(word.upper().startswith("MODE=S") for word in command)

    connection = accept_one(port_file)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    negotiate(connection)

    main_end, terminal = pty.openpty()
    tty.setraw(terminal)
    environment = dict(os.environ, XFERHUB_PORT1="stdin" if iacs else "stdin,telnet", DSZLOG=dszlog)

    def controlling_terminal():
        import fcntl
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    program = subprocess.Popen(command + names, stdin=terminal, stdout=terminal, stderr=terminal, cwd=folder,
                               env=environment, start_new_session=True, preexec_fn=controlling_terminal)
    os.close(terminal)
    transcript = open(option("--transcript"), "wb") if "--transcript" in words else None
    relay(connection, main_end, iacs, program, transcript)
    if transcript:
        transcript.close()
    status = program.wait()
    os.close(main_end)
    connection.close()  # the board hangs up after the transfer
    with open(report + ".part", "w") as out:
        json.dump(readings(status, sending, queued, folder, dszlog), out, indent=1)
    os.rename(report + ".part", report)
    sys.exit(0)


if __name__ == "__main__":
    main(sys.argv[1:])
