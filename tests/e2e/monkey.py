"""Random key streams against the real binary.

Most runs pipe the stream to the program's standard input (no terminal), some end it
with SIGTERM at a random moment, and a few are typed in tmux step by step, where every
screen is compared with the model's and the file must be the model's byte for byte.
Every run must end with status 0, leave a terminal it had restored, and leave either
no file, an empty one, or a complete well-formed application file.

    python3 monkey.py PATH-TO-ZIKAPP [--count N] [--seed S] [--tmux M] [--kill K]
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

import harness as h
import appdata as a

PRINTABLE = [chr(c) for c in range(0x20, 0x7F)]
LETTERS = "é£üñÄßÉ¥½°"            # in CP437
FOREIGN = "€łőЖ漢😀\u0301ẞ"       # not in CP437
CONTROLS = [bytes([c]) for c in range(0x00, 0x20) if c not in (0x1B, 0x1C)] + [b"\x7f"]
KNOWN_SEQUENCES = [
    h.UP, h.DOWN, h.LEFT, h.RIGHT, b"\x1bOA", b"\x1bOB", b"\x1bOC", b"\x1bOD",
    b"\x1b[1~", b"\x1b[4~", b"\x1b[H", b"\x1b[F", b"\x1b[2~", b"\x1b[3~", b"\x1b[5~", b"\x1b[6~",
    b"\x1bOP", b"\x1bOQ", b"\x1bOR", b"\x1bOS", b"\x1b[15~", b"\x1b[17~", b"\x1b[24~",
    b"\x1b[1;5A", b"\x1b[1;3B", b"\x1b[1;2C", b"\x1b[3;5~", b"\x1b[Z", b"\x1b[[A",
    b"\x1b[97;5u", b"\x1b[<0;10;5M", b"\x1b[?1;2c", b"\x1b[200~", b"\x1b[201~", b"\x1bx",
    b"\x1b\x01", b"\x1b]0;title\x07",
    b"\x1b\x7f", b"\x1b\r", b"\x1b\t", b"\x1b[25~", b"\x1b[34~", b"\x1bO~", b"\x1b[M !!",
    b"\x1b[M#\xff\xe0", b"\x1b[I", b"\x1b[32;10;5M",
]


def random_sequence(rng):
    """An escape sequence: a known one, or a CSI/SS3 with random parameters and final."""
    if rng.random() < 0.5:
        return rng.choice(KNOWN_SEQUENCES)
    intro = rng.choice([b"[", b"[", b"O", b"[?", b"[>"])
    params = ";".join(str(rng.randint(0, 300)) for _ in range(rng.randint(0, 3))).encode()
    final = bytes([rng.randint(0x40, 0x7E)])
    return b"\x1b" + intro + params + final


def garbage(rng):
    return bytes(rng.choice([rng.randint(0, 0xFF), rng.randint(0x80, 0xFF), 0x1B])
                 for _ in range(rng.randint(1, 8))).replace(b"\x1c", b"\x1d")


def random_text(rng, n):
    return "".join(rng.choice(PRINTABLE) for _ in range(n))


def generate(rng, terminal):
    """A random run: a list of steps. In a terminal a lone or open escape sequence is
    followed by a pause; the break key comes as its own step."""
    steps = []
    for _ in range(rng.randint(15, 90)):
        r = rng.random()
        if r < 0.24:
            data = h.ENTER
        elif r < 0.42:
            data = random_text(rng, rng.randint(1, 14)).encode()
        elif r < 0.48:
            data = "".join(rng.choice(LETTERS + FOREIGN + "ab ")
                           for _ in range(rng.randint(1, 6))).encode()
        elif r < 0.50:
            data = random_text(rng, rng.randint(60, 300)).encode()
        elif r < 0.62:
            data = rng.choice([h.UP, h.DOWN, h.DOWN, h.LEFT, h.RIGHT])
        elif r < 0.66:
            data = h.ESC
        elif r < 0.70:
            data = h.BACKSPACE
        elif r < 0.80:
            data = random_sequence(rng)
        elif r < 0.85:
            data = garbage(rng)
        elif r < 0.91:
            data = rng.choice(CONTROLS)
        elif r < 0.92:
            steps.append(h.BREAK)
            continue
        else:
            data = bytes([rng.choice(b"xq 1Z")])
        steps.append(h.keys(data))
        if terminal and h.needs_pause(steps[-1]):
            steps.append(h.PAUSE)
    return steps


def stream_of(steps):
    """The steps as one byte stream, the break key as its byte."""
    return b"".join(s[1] if s[0] == "keys" else h.BREAK_BYTE if s[0] == "break" else b""
                    for s in steps)


def check_files(files, what):
    assert len(files) <= 1, "%s: several files %s" % (what, sorted(files))
    for name, data in files.items():
        problems = a.check_application_file(name, data)
        assert not problems, "%s: %s" % (what, "\n  ".join(problems))
    return "absent" if not files else "empty" if not list(files.values())[0] else "complete"


def wait_for_handler(pid, sig, timeout=5.0):
    """Waits until the process catches `sig`: a signal sent before it has set up its
    handlers would end it the default way, which says nothing about the program."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("State:") and line.split()[1] in ("Z", "X"):
                        return  # it has ended already (a break key in the stream)
                    if line.startswith("SigCgt:") and int(line.split()[1], 16) >> (sig - 1) & 1:
                        return
        except OSError:
            return  # already gone
        time.sleep(0.002)


def pipe_run(zikapp, data, what, kill_after=None):
    """Runs the program with `data` on a pipe as its standard input. With `kill_after`,
    the pipe stays open and SIGTERM comes that many seconds after the start."""
    cwd = tempfile.mkdtemp(prefix="zik-monkey-")
    try:
        proc = subprocess.Popen([os.path.abspath(zikapp)], cwd=cwd, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            if kill_after is None:
                _, err = proc.communicate(data, timeout=30)
            else:
                try:
                    proc.stdin.write(data)
                    proc.stdin.flush()
                except BrokenPipeError:
                    pass
                wait_for_handler(proc.pid, signal.SIGTERM)
                time.sleep(kill_after)
                try:
                    proc.send_signal(signal.SIGTERM)
                except ProcessLookupError:
                    pass
                proc.wait(timeout=30)
                err = proc.stderr.read()
                try:
                    proc.stdin.close()
                except BrokenPipeError:
                    pass
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise AssertionError("%s: the program did not end" % what)
        assert proc.returncode == 0, "%s: exit status %d, stderr %r" % (
            what, proc.returncode, err[:300])
        files = {}
        for name in os.listdir(cwd):
            with open(os.path.join(cwd, name), "rb") as f:
                files[name] = f.read()
        return check_files(files, what)
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def resize_and_back(rng):
    width, height = rng.randint(30, 79), rng.randint(8, 24)

    def hook(run, expected):
        run.tmux("resize-window", "-x", str(width), "-y", str(height))
        time.sleep(rng.uniform(0, 0.03))
        run.tmux("resize-window", "-x", str(h.COLUMNS), "-y", str(h.ROWS))
        # tmux tells the program of a resize a little later: a program that ended in
        # between could not repaint, so the next key waits until it has.
        run.wait_screen(expected, "after a resize to %dx%d and back" % (width, height))
    return hook


def tmux_run(zikapp, steps, what, rng):
    """Types the steps in tmux, each screen against the model, with the terminal resized
    and restored at a few random moments; then checks the end."""
    steps = steps + [h.TERM]  # ends a run that the keys did not end
    model = h.Model(zikapp, steps)
    # Not before a pause: the screen then is a passing one (an Esc not yet resolved).
    places = [i for i, s in enumerate(steps[:model.steps_taken])
              if s != h.PAUSE and model.screen_before(i) is not None]
    hooks = {rng.choice(places): resize_and_back(rng) for _ in range(rng.randint(0, 3))
             if places}
    with h.TmuxRun(zikapp, label=what) as run:
        status, _, _ = h.replay(run, model, steps, what, hooks=hooks)
        assert status == 0, "%s: exit status %d" % (what, status)
        h.check_restored(run, what)
        files = run.files()
        assert files == model.files, "%s: files %r, the model's %r" % (what, files, model.files)
        return check_files(files, what)


def describe(steps):
    return " ".join(h.script_line(s) for s in steps)


def run_many(zikapp, seeds, tmux_seeds, kill_seeds, verbose=False):
    """Runs every planned seed. Returns the outcomes by kind of run ({kind: {outcome:
    count}}) and the failures: any exception in a run is one, whatever raised it (the
    program did not start, tmux failed, the model could not be had)."""
    outcomes = {}
    failures = []
    lock = threading.Lock()

    def record(kind, seed, fn):
        try:
            outcome = fn()
        except AssertionError as e:
            with lock:
                failures.append("%s seed %d: %s" % (kind, seed, e))
            return
        except Exception as e:
            with lock:
                failures.append("%s seed %d: %s: %s\n%s" % (
                    kind, seed, type(e).__name__, e, traceback.format_exc()))
            return
        with lock:
            outcomes.setdefault(kind, {}).setdefault(outcome, 0)
            outcomes[kind][outcome] += 1
        if verbose:
            print("%s seed %d: %s" % (kind, seed, outcome))

    def piped(seed):
        steps = generate(random.Random(seed), terminal=False)
        return pipe_run(zikapp, stream_of(steps), "pipe seed %d" % seed)

    def killed(seed):
        rng = random.Random(seed)
        steps = generate(rng, terminal=False)
        delay = rng.uniform(0.0, 0.05)
        return pipe_run(zikapp, stream_of(steps), "killed seed %d" % seed, kill_after=delay)

    def typed(seed):
        rng = random.Random(seed)
        steps = generate(rng, terminal=True)
        return tmux_run(zikapp, steps, "tmux seed %d" % seed, rng)

    for seed in seeds:
        record("pipe", seed, lambda: piped(seed))
    for seed in kill_seeds:
        record("killed", seed, lambda: killed(seed))
    h.in_parallel(list(tmux_seeds), lambda seed: record("tmux", seed, lambda: typed(seed)))

    planned = {"pipe": len(seeds), "killed": len(kill_seeds), "tmux": len(tmux_seeds)}
    for kind, count in planned.items():
        done = sum(outcomes.get(kind, {}).values())
        if done != count:
            failures.append("%s: %d of %d planned runs gave an outcome" % (kind, done, count))
    return outcomes, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("zikapp")
    parser.add_argument("--count", type=int, default=200, help="piped runs")
    parser.add_argument("--seed", type=int, default=1, help="first seed")
    parser.add_argument("--tmux", type=int, default=4, help="runs typed in tmux")
    parser.add_argument("--kill", type=int, default=20, help="piped runs ended by SIGTERM")
    parser.add_argument("--show", type=int, help="print the steps of one seed and stop")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    if args.show is not None:
        print(describe(generate(random.Random(args.show), terminal=True)))
        return 0
    start = time.monotonic()
    seeds = range(args.seed, args.seed + args.count)
    outcomes, failures = run_many(
        args.zikapp, seeds, range(args.seed, args.seed + args.tmux),
        range(args.seed + 100000, args.seed + 100000 + args.kill), args.verbose)
    print("outcomes: %s (%.1f s)" % (outcomes, time.monotonic() - start))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
