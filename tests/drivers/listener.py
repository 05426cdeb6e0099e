"""What the tests' own far ends on TCP share: listen on 127.0.0.1, write the port the system
gave into PORT_FILE (whole or not at all: a waiting test sees it complete), take one
connection."""
import os
import socket


def accept_one(port_file):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    with open(port_file + ".new", "w") as out:
        out.write(str(server.getsockname()[1]))
    os.rename(port_file + ".new", port_file)
    line, _ = server.accept()
    server.close()
    return line
