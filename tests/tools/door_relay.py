#!/usr/bin/env python3
"""Stands in for a BBS that relays a door's bytes, to try zikapp --socket raw.

    door_relay.py [--port N] [--node DIR] [--number N] [--once] ZIKAPP [DOOR OPTIONS...]

Such a BBS does the telnet work with the caller itself and hands the door one end of a
local connection that carries plain bytes: the caller's telnet commands are gone, a typed
255 arrives as one byte 255, and a 255 the door sends is doubled on its way to the caller
by the BBS, not by the door. This one listens on 127.0.0.1 (port 2324 by default), puts
each caller's client in character mode as door_bbs.py does, writes DOOR32.SYS (node
--number, default 1) in the node directory (default: a fresh temporary one, printed), and
runs `ZIKAPP --door32 DOOR32.SYS --socket raw DOOR OPTIONS...` there on a socket pair, with
the relay between the caller and the door. With --once it serves one caller and exits
with the door's status.

    tests/tools/door_relay.py --once build/zikapp --spool /tmp &
    luit -encoding CP437 -- telnet 127.0.0.1 2324

The tests import Relay to put the same relay between a test's client and the door.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading

IAC, SB, SE, WILL, DONT, DO = 0xFF, 0xFA, 0xF0, 0xFB, 0xFE, 0xFD
ECHO, SGA, BINARY = 1, 3, 0
NEGOTIATION = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA,
                     IAC, WILL, BINARY, IAC, DO, BINARY])


class TelnetInput:
    """What the BBS takes from the caller's telnet: the data bytes, commands and
    subnegotiations dropped, 255 255 as one 255, CR NUL as CR (CR LF passes as it came)."""

    def __init__(self):
        self.state = "data"
        self.after_cr = False

    def feed(self, wire):
        out = bytearray()
        for b in wire:
            if self.state == "data":
                if b == IAC:
                    self.state = "command"
                elif self.after_cr and b == 0:
                    self.after_cr = False
                else:
                    self.after_cr = b == 0x0D
                    out.append(b)
            elif self.state == "command":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b == SB:
                    self.state = "sub"
                elif WILL <= b <= DONT:
                    self.state = "option"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sub":
                if b == IAC:
                    self.state = "sub_iac"
            elif self.state == "sub_iac":
                self.state = "data" if b == SE else "sub"
        return bytes(out)


def telnet_output(data):
    """The door's plain bytes as the BBS sends them on to the caller: 255 doubled."""
    return data.replace(b"\xff", b"\xff\xff")


class Relay:
    """The BBS between `caller` (a connected socket, telnet) and the door: start() gives
    the door's end of a socket pair, to be inherited by the door. `from_door` keeps every
    byte the door sent, before the BBS's telnet."""

    def __init__(self, caller):
        self.caller = caller
        self.bbs_end, self.door_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self.from_door = bytearray()
        self.threads = []

    def start(self):
        for target in (self._to_door, self._to_caller):
            thread = threading.Thread(target=target, daemon=True)
            thread.start()
            self.threads.append(thread)
        return self.door_end

    def _to_door(self):
        telnet = TelnetInput()
        while True:
            try:
                data = self.caller.recv(65536)
            except OSError:
                data = b""
            if not data:
                # The caller hung up: the BBS drops the door's connection.
                with_ignored(self.bbs_end.shutdown, socket.SHUT_RDWR)
                return
            plain = telnet.feed(data)
            if plain:
                try:
                    self.bbs_end.sendall(plain)
                except OSError:
                    return

    def _to_caller(self):
        while True:
            try:
                data = self.bbs_end.recv(65536)
            except OSError:
                data = b""
            if not data:
                with_ignored(self.caller.shutdown, socket.SHUT_RDWR)
                return
            self.from_door += data
            try:
                self.caller.sendall(telnet_output(data))
            except OSError:
                return

    def close(self):
        for s in (self.bbs_end, self.door_end):
            with_ignored(s.close)


def with_ignored(call, *args):
    try:
        call(*args)
    except OSError:
        pass


def drop_file(fd, node_number, alias=b"caller"):
    return (b"2\r\n%d\r\n38400\r\nA relaying stand-in BBS\r\n1\r\nA Caller\r\n%s\r\n"
            b"20\r\n60\r\n1\r\n%d\r\n" % (fd, alias, node_number))


def serve(connection, zikapp, node, number, door_options):
    connection.sendall(NEGOTIATION)
    relay = Relay(connection)
    door_end = relay.start()
    fd = door_end.fileno()
    with open(os.path.join(node, "door32.sys"), "wb") as f:
        f.write(drop_file(fd, number))
    door = subprocess.run([zikapp, "--door32", "door32.sys", "--socket", "raw"] + door_options,
                          cwd=node, pass_fds=[fd])
    relay.close()
    connection.close()
    return door.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, default=2324)
    parser.add_argument("--node", help="the node directory (default: a new temporary one)")
    parser.add_argument("--number", type=int, default=1, help="the node number (line 11)")
    parser.add_argument("--once", action="store_true", help="serve one caller, then exit")
    parser.add_argument("zikapp")
    parser.add_argument("door_options", nargs=argparse.REMAINDER)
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
        status = serve(connection, zikapp, node, args.number, args.door_options)
        print("door ended with status %d" % status, flush=True)
        if args.once:
            return status


if __name__ == "__main__":
    sys.exit(main())
