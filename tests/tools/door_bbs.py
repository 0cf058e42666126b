#!/usr/bin/env python3
"""Stands in for BBS software, to try zikapp as a door with a real telnet client.

    door_bbs.py [--port N] [--node DIR] [--once] [--emulation N] ZIKAPP

Listens on 127.0.0.1 (port 2323 by default). For each caller it does what a BBS does
before it starts a Door32 door: puts the client in character mode (IAC WILL ECHO, IAC
WILL SUPPRESS-GO-AHEAD, binary both ways), writes DOOR32.SYS in the node directory
(default: a fresh temporary one, printed) naming the connection's descriptor, and runs
`ZIKAPP --door32 DOOR32.SYS` there with the connection inherited. With --once it serves
one caller and exits with the door's status. --emulation sets the caller's emulation,
line 10 of the drop file (1, ANSI, by default; 0 is ASCII only, which the door serves
in plain text).

    tests/tools/door_bbs.py --once build/zikapp &
    luit -encoding CP437 -- telnet 127.0.0.1 2323
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile

IAC, WILL, DO = 0xFF, 0xFB, 0xFD
ECHO, SGA, BINARY = 1, 3, 0
NEGOTIATION = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA,
                     IAC, WILL, BINARY, IAC, DO, BINARY])


def serve(connection, zikapp, node, emulation=1):
    connection.sendall(NEGOTIATION)
    fd = connection.fileno()
    with open(os.path.join(node, "door32.sys"), "wb") as f:
        f.write(b"2\r\n%d\r\n38400\r\nA stand-in BBS\r\n1\r\nA Caller\r\ncaller\r\n"
                b"20\r\n60\r\n%d\r\n1\r\n" % (fd, emulation))
    door = subprocess.run([zikapp, "--door32", "door32.sys"], cwd=node, pass_fds=[fd])
    connection.close()
    return door.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=2323)
    parser.add_argument("--node", help="the node directory (default: a new temporary one)")
    parser.add_argument("--once", action="store_true", help="serve one caller, then exit")
    parser.add_argument("--emulation", type=int, default=1,
                        help="the caller's emulation, line 10 of the drop file (0: ASCII only)")
    parser.add_argument("zikapp")
    args = parser.parse_args()
    zikapp = os.path.abspath(args.zikapp)
    node = args.node or tempfile.mkdtemp(prefix="zik-node-")
    print("node directory: %s" % node, flush=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(1)
    while True:
        connection, _ = listener.accept()
        status = serve(connection, zikapp, node, args.emulation)
        print("door ended with status %d" % status, flush=True)
        if args.once:
            return status


if __name__ == "__main__":
    sys.exit(main())
