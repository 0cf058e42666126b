"""The harness itself: a test that ctest ends past its timeout (SIGKILL to the test and
to every process under it) leaves neither its private tmux server nor the program behind."""

import os
import signal
import subprocess
import sys
import time

import harness as h

# A test file's process: one run started, then nothing until it is killed.
HELD_RUN = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
import harness
run = harness.TmuxRun(sys.argv[2]).start()
print(run.sock, run.pid, flush=True)
time.sleep(600)
"""


def table():
    """pid -> (parent pid, command line) of every process."""
    processes = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rpartition(")")[2].split()
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read()
            except OSError:
                continue
            if fields[0] != "Z":
                processes[int(entry)] = (int(fields[1]), command)
    return processes


def under(pid, processes):
    found, grew = {pid}, True
    while grew:
        grew = False
        for p, (parent, _) in processes.items():
            if parent in found and p not in found:
                found.add(p)
                grew = True
    return found - {pid}


def test_a_killed_test_leaves_no_tmux_server_and_no_program(zikapp):
    here = os.path.dirname(os.path.abspath(__file__))
    test = subprocess.Popen([sys.executable, "-c", HELD_RUN, here, zikapp],
                            stdout=subprocess.PIPE)
    try:
        words = test.stdout.readline().split()
        assert len(words) == 2, "the run did not start"
        sock, program = words[0], int(words[1])
        processes = table()
        server = [p for p, (_, command) in processes.items()
                  if sock in command and p != test.pid]
        assert server and program in processes, "no tmux server or program to begin with"
        # As ctest does past a test's timeout.
        for pid in under(test.pid, processes) | {test.pid}:
            os.kill(pid, signal.SIGKILL)
        test.wait()
        deadline = time.monotonic() + h.SCREEN_TIMEOUT
        while True:
            left = [p for p in server + [program] if p in table()]
            if not left and not os.path.exists(os.path.dirname(sock)):
                break
            assert time.monotonic() < deadline, \
                "left behind by the killed test: %s%s" % (
                    ", ".join("%d %s" % (p, table().get(p, (0, b""))[1].replace(b"\0", b" ")
                                         .decode(errors="replace")) for p in left),
                    "" if left else "its directory %s" % os.path.dirname(sock).decode())
            time.sleep(0.05)
    finally:
        test.kill()
        test.wait()


if __name__ == "__main__":
    h.main(globals())
