"""The terminal's answers to the start's question, when they come late or in pieces: over a
slow link (the test plays a terminal whose replies take 300 ms or 1 s to come back) a run
ended right after its start leaves nothing of them for the shell, and answers cut in two
never act as keys. The program runs on a pseudo-terminal of the test's own; what is left
in the terminal's input after the program has ended is what the shell would read."""

import fcntl
import os
import select
import signal
import subprocess
import tempfile
import termios
import time
import tty

import harness as h

QUERY = b"\x1b[>c\x1b[c"
ANSWERS = b"\x1b[>84;0;0c\x1b[?1;2c"  # tmux's
BREAK = b"\x1c"


class SlowTerminal:
    """zikapp on a pseudo-terminal whose replies (what the test writes) are sent at chosen
    times after the program's question: a link with a long round trip."""

    def __init__(self, zikapp):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")
        self.cwd = tempfile.mkdtemp(prefix="zik-late-")
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
        env.pop("COLORTERM", None)
        self.started = time.monotonic()
        self.proc = subprocess.Popen([os.path.abspath(zikapp)], stdin=self.slave, stdout=self.slave,
                                     stderr=subprocess.DEVNULL, cwd=self.cwd, env=env,
                                     start_new_session=True)
        self.output = b""
        self.asked_at = None
        self.pending = []  # (time, bytes) to send

    def send_at(self, when, data):
        self.pending.append((when, data))
        self.pending.sort()

    def pump(self, until):
        """Reads the program's output and sends what is due, until `until` (a time) or
        until the program has ended and nothing more is due."""
        while True:
            now = time.monotonic()
            while self.pending and self.pending[0][0] <= now:
                os.write(self.master, self.pending.pop(0)[1])
            if now >= until or (self.proc.poll() is not None and not self.pending):
                return
            wake = min([until] + [t for t, _ in self.pending[:1]])
            ready, _, _ = select.select([self.master], [], [], max(0.0, min(wake - now, 0.05)))
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                self.output += chunk
                if self.asked_at is None and QUERY in self.output:
                    self.asked_at = time.monotonic()

    def wait_asked(self, what):
        deadline = time.monotonic() + 5
        while self.asked_at is None and time.monotonic() < deadline:
            self.pump(time.monotonic() + 0.01)
        assert self.asked_at is not None, "%s: the terminal was never asked" % what

    def finish(self, what, timeout=6):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self.pump(min(deadline, time.monotonic() + 0.05))
        if self.proc.poll() is None:
            self.proc.kill()
            raise AssertionError("%s: the program did not end" % what)
        self.pump(time.monotonic() + 2)  # whatever is still due goes to the "shell"
        return self.proc.returncode, self.left_for_shell()

    def left_for_shell(self):
        """What the shell would read next: the input nobody took, cooked or not."""
        tty.setraw(self.slave)
        time.sleep(0.05)
        left = b""
        while select.select([self.slave], [], [], 0)[0]:
            data = os.read(self.slave, 4096)
            if not data:
                break
            left += data
        return left

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)
        for name in os.listdir(self.cwd):
            os.unlink(os.path.join(self.cwd, name))
        os.rmdir(self.cwd)


def ended_early(zikapp, round_trip, how, what):
    term = SlowTerminal(zikapp)
    try:
        term.wait_asked(what)
        term.send_at(term.asked_at + round_trip, ANSWERS)
        end_at = max(term.started + 0.020, time.monotonic())
        term.pump(end_at)
        if how == "break":
            os.write(term.master, BREAK)
        else:
            term.proc.send_signal(signal.SIGTERM)
        status, left = term.finish(what, timeout=round_trip + 4)
        assert status == 0, "%s: exit status %d" % (what, status)
        assert left == b"", "%s: left for the shell: %r" % (what, left)
    finally:
        term.close()


def test_an_early_end_leaves_the_answers_of_a_slow_link_to_nobody(zikapp):
    cases = [(rt, how, i) for rt in (0.3, 1.0) for how in ("break", "SIGTERM") for i in range(10)]
    failures = [r for r in h.in_parallel(
        cases, lambda c: _failure(lambda: ended_early(zikapp, c[0], c[1],
                                                      "%s %d ms after the start, %d ms round "
                                                      "trip, run %d" % (c[1], 20, c[0] * 1000,
                                                                        c[2] + 1))),
        workers=8) if r]
    assert not failures, "\n".join(failures)


def _failure(fn):
    try:
        fn()
        return ""
    except Exception as e:  # noqa: BLE001 - every case is reported
        return "%s: %s" % (type(e).__name__, e)


def split_answers(zikapp, cut, first_at, gap, what):
    term = SlowTerminal(zikapp)
    try:
        term.wait_asked(what)
        term.send_at(term.asked_at + first_at, ANSWERS[:cut])
        term.send_at(term.asked_at + first_at + gap, ANSWERS[cut:])
        term.pump(term.asked_at + first_at + gap + 0.3)
        assert term.proc.poll() is None, "%s: the program ended" % what
        intro = term.output
        assert b"rtist" not in intro, "%s: a piece of the answers acted as a key" % what
        os.write(term.master, b"x")  # a real key leaves the intro for the menu
        deadline = time.monotonic() + 3
        while b"rtist" not in term.output[len(intro):] and time.monotonic() < deadline:
            term.pump(time.monotonic() + 0.05)
        assert b"rtist" in term.output[len(intro):], "%s: a real key did not act" % what
        os.write(term.master, BREAK + b"x")  # at the menu the break acts at the next key
        status, left = term.finish(what)
        assert status == 0, "%s: exit status %d" % (what, status)
        assert left == b"", "%s: left for the shell: %r" % (what, left)
    finally:
        term.close()


def test_answers_in_pieces_never_act_as_keys(zikapp):
    # Cut after ESC [, inside the identity's parameters, and between the two answers; the
    # first piece before the start's wait for them is over, and after it.
    cuts = {"ESC [": 2, "ESC [ > 84 ; 0": 7, "the identity": ANSWERS.index(b"c") + 1}
    cases = [(name, cut, first_at, gap) for name, cut in cuts.items()
             for first_at in (0.01, 0.08) for gap in (0.03, 0.1, 0.4)]
    failures = [r for r in h.in_parallel(
        cases, lambda c: _failure(lambda: split_answers(
            zikapp, c[1], c[2], c[3], "answers cut after %s, first piece at %d ms, %d ms "
            "between the pieces" % (c[0], c[2] * 1000, c[3] * 1000))), workers=8) if r]
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    h.main(globals(), workers=1)
