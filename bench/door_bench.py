#!/usr/bin/env python3
"""The door's bytes over a socket, as the real binary sends them: a whole Artist run (the
worked example, one key per wait) with zikapp --door32 on a socket pair, once for each
kind of socket (telnet: the caller's own connection, 255 doubled; raw: a BBS's relay of
plain bytes). A key goes out once the door has sent nothing for a moment, so that every
screen is drawn whole, as for a caller who reads each one. Prints the bytes of the whole
run and of its first screen (the intro), the wire times at three line speeds, the largest
reply to a typed letter, and whether each run ended as it should (status 0, the
application kept). Figures only, no targets but the echo's.

Usage: door_bench.py ZIKAPP [--quiet-ms N]
"""

import argparse
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ANSWERS = ["Pixel", "Ann Example", "01/02/75", "555 123 45", "none", "3 years",
           "to draw more", "Example Board", "555 123 99", "Sysop", "bye"]
PAGES = (4, 3, 4)


def artist_keys():
    """The worked example one key per wait: a key at each prompt, Enter at the menu, each
    answer a letter at a time and its Enter. Marks the typed letters (echoes)."""
    keys = [(b"x", False), (b"\r", False)]
    i = 0
    for page in PAGES:
        for _ in range(page):
            keys += [(c.encode(), True) for c in ANSWERS[i]] + [(b"\r", False)]
            i += 1
        keys.append((b"x", False))
    keys += [(b"x", False)] * 4  # the completion page and the three closing screens
    return keys


def read_quiet(sock, quiet):
    """What the door sends until it has been quiet for `quiet` seconds (or hung up)."""
    got = bytearray()
    while True:
        ready, _, _ = select.select([sock], [], [], quiet)
        if not ready:
            return bytes(got), False
        data = sock.recv(65536)
        if not data:
            return bytes(got), True
        got += data


def run(zikapp, kind, quiet):
    work = tempfile.mkdtemp(prefix="zik-door-bench-")
    try:
        caller, door_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        with open(os.path.join(work, "door32.sys"), "wb") as f:
            f.write(b"2\r\n%d\r\n38400\r\nBench BBS\r\n1\r\nA Caller\r\nbench\r\n20\r\n60\r\n"
                    b"1\r\n1\r\n" % door_end.fileno())
        # Telnet is the default: a build without --socket is measured the same way.
        options = [] if kind == "telnet" else ["--socket", kind]
        proc = subprocess.Popen([zikapp, "--door32", "door32.sys"] + options,
                                cwd=work, pass_fds=[door_end.fileno()],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        door_end.close()
        enter = b"\r\0" if kind == "telnet" else b"\r"
        first, _ = read_quiet(caller, quiet)
        total = len(first)
        echoes = []
        ended = False
        for key, echo in artist_keys():
            caller.sendall(enter if key == b"\r" else key)
            got, ended = read_quiet(caller, quiet)
            total += len(got)
            if echo:
                echoes.append(len(got))
            if ended:
                break
        if not ended:
            rest, _ = read_quiet(caller, 2.0)
            total += len(rest)
        status = proc.wait(10)
        err = proc.stderr.read()
        kept = [n for n in os.listdir(work) if n.endswith(".ART")]
        caller.close()
        return total, len(first), max(echoes) if echoes else 0, status, err, kept
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("zikapp")
    parser.add_argument("--quiet-ms", type=int, default=60,
                        help="how long the door must be quiet before the next key")
    parser.add_argument("--telnet-only", action="store_true",
                        help="only the telnet socket (for a build before --socket)")
    args = parser.parse_args()
    zikapp = os.path.abspath(args.zikapp)
    ok = True
    for kind in ("telnet",) if args.telnet_only else ("telnet", "raw"):
        total, first, echo, status, err, kept = run(zikapp, kind, args.quiet_ms / 1000)
        good = status == 0 and not err and len(kept) == 1
        ok &= good and echo == 1
        print(f"door over a {kind} socket: whole Artist run {total} B, first screen {first} B, "
              f"largest reply to a typed letter {echo} B (target 1 B), status {status}, "
              f"application {'kept' if len(kept) == 1 else 'MISSING'}"
              f"{'' if good and echo == 1 else '   FAIL'}", flush=True)
        for rate in (2400, 9600, 38400):
            print(f"  at {rate:5d} bit/s (10 bits a byte): run {total * 10 / rate:5.1f} s, "
                  f"first screen {first * 10 / rate:4.1f} s")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
