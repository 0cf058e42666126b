#!/usr/bin/env python3
"""Start-up time of the real binary at a terminal: from the start of the process to the
intro on the terminal, with a terminal that answers the program's question at once
(tmux's answer, given by this script on the pseudo-terminal's other side), against the same
binary whose screen goes to another terminal than its keys (then nothing is asked) and,
with --baseline, against another build at the answering terminal. Also the start-up at a
terminal that does not answer (dvtm), which waits out the program's short wait.

Usage: startup_bench.py ZIKAPP [--baseline ZIKAPP] [--runs N]
Prints one line per figure with its target and PASS or FAIL; exit status 1 on a FAIL.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

QUERY = b"\x1b[>c\x1b[c"
TMUX_ANSWER = b"\x1b[>84;0;0c\x1b[?1;2c"
INTRO_DRAWN = b"\x1b[?2026l"  # the end of the first screen's synchronized update
BREAK = b"\x1c"


def figure(name, value, unit, target, passed):
    verdict = "info" if passed is None else ("PASS" if passed else "FAIL")
    print(f"{name:<50} {value:10.3f} {unit:<6} target {target:<14} {verdict}", flush=True)
    return passed is not False


def new_pty():
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return master, slave


def one_start(binary, cwd, mode):
    """Seconds from the start of the process to the intro on the terminal. mode: "answer"
    (keys and screen on one terminal that answers), "baseline" (the same, for a build
    that may ask nothing), "silent" (one terminal, no answer), "apart" (the screen on a
    terminal of its own: nothing is asked)."""
    keys_master, keys_slave = new_pty()
    screen_master, screen_slave = (keys_master, keys_slave) if mode != "apart" else new_pty()
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
    for name in ("TMUX", "STY", "COLORTERM", "XTERM_VERSION"):
        env.pop(name, None)
    output = b""
    answered = False
    start = time.monotonic()
    proc = subprocess.Popen([binary], stdin=keys_slave, stdout=screen_slave,
                            stderr=subprocess.DEVNULL, cwd=cwd, env=env,
                            start_new_session=True)
    try:
        drawn = None
        deadline = start + 5
        while drawn is None and time.monotonic() < deadline:
            ready, _, _ = select.select([screen_master], [], [], 0.5)
            if not ready:
                continue
            output += os.read(screen_master, 65536)
            if mode in ("answer", "baseline") and not answered and QUERY in output:
                os.write(keys_master, TMUX_ANSWER)
                answered = True
            if INTRO_DRAWN in output:
                drawn = time.monotonic() - start
        os.write(keys_master, BREAK)
        # The hand-back goes out to a terminal that is read.
        end = time.monotonic() + 5
        while proc.poll() is None and time.monotonic() < end:
            if select.select([screen_master], [], [], 0.05)[0]:
                os.read(screen_master, 65536)
        if drawn is None:
            raise RuntimeError("the intro was not drawn within 5 s (%s)" % mode)
        if mode == "answer" and not answered:
            raise RuntimeError("the program asked nothing at its terminal")
        if mode == "apart" and QUERY in output:
            raise RuntimeError("the program asked a terminal its keys do not come from")
        return drawn
    finally:
        if proc.poll() is None:
            proc.kill()  # Popen's own child: its pid is never 0 or -1
        proc.wait()
        for fd in {keys_master, keys_slave, screen_master, screen_slave}:
            os.close(fd)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--baseline", help="another build, e.g. one that asks nothing")
    parser.add_argument("--runs", type=int, default=40, help="starts of each kind")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    cwd = tempfile.mkdtemp(prefix="zik-bench-start-")
    try:
        kinds = {"answer": [], "apart": [], "silent": [], "baseline": []}
        for _ in range(args.runs):  # interleaved, so that drift affects all alike
            kinds["answer"].append(one_start(binary, cwd, "answer"))
            kinds["apart"].append(one_start(binary, cwd, "apart"))
            if args.baseline:
                kinds["baseline"].append(
                    one_start(os.path.abspath(args.baseline), cwd, "baseline"))
        for _ in range(max(3, args.runs // 8)):
            kinds["silent"].append(one_start(binary, cwd, "silent"))
        ms = {k: statistics.median(v) * 1e3 for k, v in kinds.items() if v}
        ok = True
        figure(f"start-up, answering terminal (median of {args.runs})", ms["answer"], "ms",
               "-", None)
        figure(f"start-up, nothing asked (median of {args.runs})", ms["apart"], "ms", "-", None)
        ratio = ms["answer"] / ms["apart"]
        ok &= figure("answering / nothing asked (ratio of medians)", ratio, "x", "<= 1.10",
                     ratio <= 1.10)
        if args.baseline:
            figure(f"start-up of the baseline build (median of {args.runs})", ms["baseline"],
                   "ms", "-", None)
            ratio = ms["answer"] / ms["baseline"]
            ok &= figure("answering / baseline build (ratio of medians)", ratio, "x",
                         "<= 1.10", ratio <= 1.10)
        figure(f"start-up, terminal that does not answer (median of {len(kinds['silent'])})",
               ms["silent"], "ms", "-", None)
        return 0 if ok else 1
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
