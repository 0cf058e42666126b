#!/usr/bin/env python3
"""Figures of the real binary: CPU while it waits, bytes per echoed key, bytes on the wire
over the whole run, peak memory (a whole Artist run in a private tmux server, one key per
wait), and the wall time of a piped run.

Usage: real_bench.py ZIKAPP [--window S] [--windows N] [--runs N]
Prints one line per figure with its target and PASS or FAIL; exit status 1 on a FAIL.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ANSWERS = ["Pixel", "Ann Example", "01/02/75", "555 123 45", "none", "3 years",
           "to draw more", "Example Board", "555 123 99", "Sysop", "bye"]

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def figure(name, value, unit, target, passed):
    verdict = "info" if passed is None else ("PASS" if passed else "FAIL")
    print(f"{name:<50} {value:10.3f} {unit:<6} target {target:<14} {verdict}", flush=True)
    return passed is not False


class Tmux:
    """One private tmux server, 80 x 25, running the program directly in its only pane;
    every byte it writes to the terminal is recorded in `log`."""

    def __init__(self, binary, cwd):
        self.dir = tempfile.mkdtemp(prefix="zik-bench-tmux-")
        self.socket = os.path.join(self.dir, "sock")
        self.log = os.path.join(self.dir, "output")
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\n")
        self.run("-f", conf, "new-session", "-d", "-x", "80", "-y", "25", "-c", cwd,
                 "sleep 600")
        self.run("set", "-g", "window-size", "manual")
        open(self.log, "w").close()
        # The pipe stays with the pane when the program replaces the first command.
        self.run("pipe-pane", "-O", f"cat >> {self.log}")
        self.run("respawn-pane", "-k", "-c", cwd, f"exec {binary}")
        self.pid = int(self.run("display-message", "-p", "#{pane_pid}").strip())

    def logged(self):
        """The bytes recorded so far, once the recording has not grown for a moment."""
        size = -1
        while os.path.getsize(self.log) != size:
            size = os.path.getsize(self.log)
            time.sleep(0.2)
        return size

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def capture(self):
        """The pane's text and colours, and where its cursor is."""
        return self.run("capture-pane", "-p", "-e", "-N") + \
            self.run("display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}")

    def keys(self, *names):
        self.run("send-keys", *names)

    def text(self, text):
        self.run("send-keys", "-l", text)

    def settle(self, before=None, change_within=2.0, quiet=0.25):
        """Waits until the pane differs from `before` (for at most `change_within`: a key
        may change nothing) and then stays unchanged for `quiet`."""
        start = time.monotonic()
        last, since = None, start
        while True:
            now = self.capture()
            if now != last:
                last, since = now, time.monotonic()
            changed = before is None or now != before \
                or time.monotonic() - start >= change_within
            if changed and time.monotonic() - since >= quiet:
                return now
            if time.monotonic() - start > 30:
                raise RuntimeError("the pane did not settle")
            time.sleep(0.02)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        # The command name may hold blanks: the fields after it are counted from its ")".
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime + stime


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def on_cpu_seconds(pid):
    """The scheduler's count of time on a CPU, in nanoseconds rather than clock ticks."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def idle_cpu_percent(pid, window, windows):
    """Median share of one core over `windows` windows from utime + stime, and the median
    CPU time per second by the scheduler's finer count, in microseconds."""
    shares, fine = [], []
    for _ in range(windows):
        start_cpu, start_fine, start = cpu_seconds(pid), on_cpu_seconds(pid), time.monotonic()
        time.sleep(window)
        elapsed = time.monotonic() - start
        shares.append(100.0 * (cpu_seconds(pid) - start_cpu) / elapsed)
        fine.append(1e6 * (on_cpu_seconds(pid) - start_fine) / elapsed)
    return statistics.median(shares), statistics.median(fine)


def interactive_run(binary, args):
    """Intro prompt, menu, first field: CPU while waiting; typed answers: bytes per echo;
    the credits prompt: peak memory. Returns True when every figure passes."""
    cwd = tempfile.mkdtemp(prefix="zik-bench-cwd-")
    tmux = Tmux(binary, cwd)
    ok = True
    try:
        pid = tmux.pid
        screen = tmux.settle()
        waits = {}
        waits["at a prompt (intro)"] = idle_cpu_percent(pid, args.window, args.windows)
        tmux.keys("Space")
        screen = tmux.settle(screen)
        waits["at the menu"] = idle_cpu_percent(pid, args.window, args.windows)
        tmux.keys("Enter")
        screen = tmux.settle(screen)
        waits["in a form field"] = idle_cpu_percent(pid, args.window, args.windows)
        for where, (share, fine) in waits.items():
            ok &= figure(f"CPU waiting {where} ({args.windows}x{args.window:g}s)",
                         share, "%", "< 1", share < 1.0)
            figure("  CPU time per second, from /proc/PID/schedstat", fine, "us", "-", None)

        log = tmux.log
        echo_bytes = []
        pages = [ANSWERS[0:4], ANSWERS[4:7], ANSWERS[7:11]]
        for number, page in enumerate(pages):
            for answer in page:
                for ch in answer:
                    size = os.path.getsize(log)
                    tmux.text(ch)
                    deadline = time.monotonic() + 2
                    while os.path.getsize(log) == size and time.monotonic() < deadline:
                        time.sleep(0.005)
                    time.sleep(0.05)  # anything else that belongs to this key
                    echo_bytes.append(os.path.getsize(log) - size)
                screen = tmux.capture()
                tmux.keys("Enter")
                screen = tmux.settle(screen)
            if number < 2:
                tmux.keys("Space")
                screen = tmux.settle(screen)
        ok &= figure(f"bytes per echoed key in tmux (median of {len(echo_bytes)})",
                     statistics.median(echo_bytes), "B", "1", statistics.median(echo_bytes) == 1)
        ok &= figure("bytes per echoed key in tmux (largest)", max(echo_bytes), "B", "1",
                     max(echo_bytes) == 1)

        for _ in range(4):  # after the file, the completion page, the logo, the roster
            tmux.keys("Space")
            screen = tmux.settle(screen)
        peak = peak_resident_kib(pid)
        tmux.keys("Space")  # the credits prompt: the end of the run
        deadline = time.monotonic() + 5
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.02)
        ended = not os.path.exists(f"/proc/{pid}")
        size = os.path.getsize(os.path.join(cwd, "ZIK-APP.ART")) \
            if os.path.exists(os.path.join(cwd, "ZIK-APP.ART")) else -1
        if not ended or size != 483:
            print(f"interactive Artist run did not complete (ended {ended}, file {size} bytes)"
                  "  FAIL")
            ok = False
        wire = tmux.logged()
        ok &= figure("whole run in tmux: bytes on the wire", wire, "B", "<= 9450", wire <= 9450)
        ok &= figure("peak resident memory (VmHWM) at the end", peak / 1024, "MiB", "< 4",
                     peak < 4 * 1024)
    finally:
        tmux.close()
        shutil.rmtree(cwd, ignore_errors=True)
    return ok


def piped_keys():
    # The menu takes its first key only for Esc, so a piped run gives it a second Enter;
    # nothing here waits on a lone Esc.
    pages = [ANSWERS[0:4], ANSWERS[4:7], ANSWERS[7:11]]
    script = "x" + "\r\r"
    script += "x".join("".join(a + "\r" for a in page) for page in pages)
    script += "xxxxx"
    return script.encode()


def timed_run(argv, keys, cwd):
    read_end, write_end = os.pipe()
    os.write(write_end, keys)  # all at once, well below a pipe's capacity
    os.close(write_end)
    start = time.perf_counter()
    subprocess.run(argv, stdin=read_end, stdout=subprocess.DEVNULL, cwd=cwd, check=True)
    elapsed = time.perf_counter() - start
    os.close(read_end)
    return elapsed


def piped_run(binary, runs):
    cwd = tempfile.mkdtemp(prefix="zik-bench-pipe-")
    try:
        keys = piped_keys()
        ours, true = [], []
        for _ in range(runs):  # interleaved, so that drift affects both alike
            ours.append(timed_run([binary], keys, cwd))
            true.append(timed_run(["/bin/true"], keys, cwd))
        size = os.path.getsize(os.path.join(cwd, "ZIK-APP.ART"))
        if size != 483:
            print(f"piped Artist run wrote {size} bytes, not 483  FAIL")
            return False
        ours_ms, true_ms = statistics.median(ours) * 1e3, statistics.median(true) * 1e3
        figure(f"piped run wall time (median of {runs})", ours_ms, "ms", "-", None)
        figure(f"/bin/true wall time (median of {runs})", true_ms, "ms", "-", None)
        figure("piped run / /bin/true (ratio of medians)", ours_ms / true_ms, "x", "-", None)
        return True
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--window", type=float, default=5.0, help="seconds per CPU window")
    parser.add_argument("--windows", type=int, default=3, help="CPU windows per wait")
    parser.add_argument("--runs", type=int, default=30, help="piped runs of each program")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    ok = interactive_run(binary, args)
    ok &= piped_run(binary, args.runs)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
