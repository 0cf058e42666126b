#!/usr/bin/env python3
"""Runs inside a terminal engine as its command and does what the checker asks over a
Unix socket: writes to the terminal, reads what the terminal answers (with the time of
each piece), and runs a program on a pty of its own between the two, recording every
byte the program writes and passing the terminal's answers and the checker's keys on.

The terminal's own tty is put in raw mode, so what the terminal sends arrives as it was
sent and what is written reaches it untouched.

Protocol: one JSON object a line each way; bytes travel as hex."""

import fcntl
import json
import os
import pty
import signal
import socket
import struct
import sys
import termios
import threading
import time
import tty

ENV_NAMES = ("TERM", "COLORTERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "VTE_VERSION",
             "KONSOLE_VERSION", "KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG",
             "XTERM_VERSION", "WINDOWID", "COLORFGBG", "TERMINOLOGY", "MLTERM")


class Agent:
    def __init__(self, sock):
        self.sock = sock
        self.tty_in = sys.stdin.fileno()
        self.tty_out = sys.stdout.fileno()
        self.saved = termios.tcgetattr(self.tty_in)
        tty.setraw(self.tty_in)
        self.lock = threading.Lock()
        self.incoming = []            # (time, bytes) from the terminal
        self.child_pid = None
        self.master = None
        self.output = bytearray()     # what the child wrote
        self.last_output = 0.0
        self.status = None
        self.relay = None

    # -- the terminal
    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.tty_out, view)
            view = view[n:]

    def winsize(self):
        packed = fcntl.ioctl(self.tty_out, termios.TIOCGWINSZ, b"\0" * 8)
        rows, cols, xpix, ypix = struct.unpack("HHHH", packed)
        return rows, cols

    def drain(self):
        with self.lock:
            got, self.incoming = self.incoming, []
        return got

    def reader(self):
        """The terminal's bytes: kept, and passed on to the child while one runs."""
        while True:
            try:
                data = os.read(self.tty_in, 4096)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            with self.lock:
                self.incoming.append((now, data))
                master = self.master
            if master is not None:
                try:
                    os.write(master, data)
                except OSError:
                    pass

    def read(self, timeout, quiet, until=None, start=None):
        """What the terminal sends from now (or `start`): until `until` (bytes) has been
        seen, or nothing came for `quiet` seconds after something came, or `timeout`."""
        start = start or time.monotonic()
        pieces = []
        data = b""
        while True:
            time.sleep(0.0005)
            for t, chunk in self.drain():
                pieces.append((t - start, chunk))
                data += chunk
            now = time.monotonic()
            if until is not None and until in data:
                break
            if pieces and quiet and now - (start + pieces[-1][0]) > quiet:
                break
            if now - start > timeout:
                break
        return pieces

    # -- a program between the agent and the terminal
    def spawn(self, argv, env, cwd):
        rows, cols = self.winsize()
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.kill(pid, signal.SIGWINCH)
        self.drain()
        with self.lock:
            self.master = master
            self.child_pid = pid
            self.output = bytearray()
            self.status = None
            self.last_output = time.monotonic()
        self.relay = threading.Thread(target=self.pass_output, daemon=True)
        self.relay.start()
        return pid

    def pass_output(self):
        master = self.master
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            with self.lock:
                self.output += data
                self.last_output = time.monotonic()
            self.write(data)
        _, status = os.waitpid(self.child_pid, 0)
        with self.lock:
            self.status = os.waitstatus_to_exitcode(status)
            self.master = None
        os.close(master)

    def child(self):
        with self.lock:
            return {"running": self.child_pid is not None and self.status is None,
                    "status": self.status, "bytes": len(self.output),
                    "quiet": time.monotonic() - self.last_output}

    # -- requests
    def handle(self, req):
        op = req["op"]
        if op == "hello":
            rows, cols = self.winsize()
            return {"rows": rows, "cols": cols,
                    "env": {k: os.environ[k] for k in ENV_NAMES if k in os.environ}}
        if op == "write":
            self.write(bytes.fromhex(req["data"]))
            return {}
        if op == "query":
            self.drain()
            until = bytes.fromhex(req["until"]) if req.get("until") else None
            start = time.monotonic()
            self.write(bytes.fromhex(req["data"]))
            pieces = self.read(req.get("timeout", 1.0), req.get("quiet", 0), until, start)
            return {"pieces": [[t, c.hex()] for t, c in pieces]}
        if op == "read":
            pieces = self.read(req.get("timeout", 1.0), req.get("quiet", 0))
            return {"pieces": [[t, c.hex()] for t, c in pieces]}
        if op == "spawn":
            env = dict(os.environ)
            env.update(req.get("env", {}))
            for name in req.get("unset", []):
                env.pop(name, None)
            return {"pid": self.spawn(req["argv"], env, req.get("cwd", "/"))}
        if op == "inject":
            with self.lock:
                master = self.master
            if master is None:
                return {"error": "no child"}
            os.write(master, bytes.fromhex(req["data"]))
            return {}
        if op == "signal":
            os.kill(self.child_pid, req["signal"])
            return {}
        if op == "child":
            return self.child()
        if op == "output":
            with self.lock:
                return {"data": bytes(self.output).hex()}
        if op == "answers":
            # What the terminal sent while the child ran (the answers to its questions).
            return {"pieces": [[t, c.hex()] for t, c in self.drain()]}
        if op == "quit":
            return {"bye": True}
        return {"error": "unknown op " + op}

    def serve(self):
        threading.Thread(target=self.reader, daemon=True).start()
        stream = self.sock.makefile("rwb")
        for line in stream:
            req = json.loads(line)
            try:
                reply = self.handle(req)
            except Exception as e:  # the checker gets the reason, the agent goes on
                reply = {"error": repr(e)}
            stream.write((json.dumps(reply) + "\n").encode())
            stream.flush()
            if req["op"] == "quit":
                break
        termios.tcsetattr(self.tty_in, termios.TCSANOW, self.saved)


def main():
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(sys.argv[1])
    Agent(sock).serve()


if __name__ == "__main__":
    main()
