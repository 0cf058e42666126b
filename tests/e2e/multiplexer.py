"""Whole runs inside a terminal multiplexer (GNU screen, dvtm) that itself runs in a tmux
pane: every key wait against the model, the file byte for byte. The program runs from a
small script inside the multiplexer that records its exit status and then stays, so that
the last screen can still be read."""

import os
import shlex
import shutil
import subprocess
import tempfile
import time

import harness as h
import appdata as a

# What a shell start-up file does to the environment the multiplexer gave: TERM claims
# xterm (and the xterm outside left XTERM_VERSION); STY and TMUX are gone, as over ssh.
CLAIM = """\
unset STY TMUX
export TERM={term} XTERM_VERSION='XTerm(379)'
"""

# $1: the program, $2: where its exit status goes.
INNER = """\
#!/bin/sh
{claim}"$1"
echo $? > "$2.tmp" && mv "$2.tmp" "$2"
exec sleep 600
"""

SCREENRC = """\
startup_message off
autodetach off
escape ^]]
defutf8 on
hardstatus off
"""


class Session:
    """A launcher script (the program of the tmux pane) for one run inside a fresh
    multiplexer session; `claimed_term`: the TERM the program is given instead of the
    multiplexer's own."""

    def __init__(self, zikapp, claimed_term=None):
        self.dir = tempfile.mkdtemp(prefix="zik-mux-")
        self.status_path = os.path.join(self.dir, "status")
        claim = CLAIM.format(term=shlex.quote(claimed_term)) if claimed_term else ""
        self.inner = h.write_script(os.path.join(self.dir, "inner.sh"),
                                    INNER.format(claim=claim))
        self.command = " ".join(shlex.quote(w) for w in (
            self.inner, os.path.abspath(zikapp), self.status_path))
        self.launcher = os.path.join(self.dir, "launcher.sh")
        h.write_script(self.launcher, "#!/bin/sh\n" + self.launch_line() + "\n")

    def wait_status(self, timeout=h.SCREEN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(self.status_path) as f:
                    return int(f.read().strip())
            except (OSError, ValueError):
                time.sleep(0.02)
        raise AssertionError("the program inside the multiplexer has not ended after %.1f s"
                             % timeout)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class ScreenSession(Session):
    def launch_line(self):
        self.screendir = os.path.join(self.dir, "sockets")
        os.mkdir(self.screendir, 0o700)
        self.session = "zik-e2e-%d" % os.getpid()
        rc = os.path.join(self.dir, "screenrc")
        with open(rc, "w") as f:
            f.write(SCREENRC)
        return "export SCREENDIR=%s\nexec screen -q -U -c %s -S %s %s" % (
            shlex.quote(self.screendir), shlex.quote(rc), self.session, self.command)

    def close(self):
        subprocess.run(["screen", "-S", self.session, "-X", "quit"],
                       env=dict(os.environ, SCREENDIR=self.screendir), capture_output=True,
                       timeout=20)
        super().close()


class DvtmSession(Session):
    # One window, no status bar: the program has the whole 80 x 25 pane. dvtm sets
    # TERM=dvtm-256color for it.
    def launch_line(self):
        return "exec dvtm %s" % shlex.quote(self.command)


class PaneSession(Session):
    # Straight in the tmux pane, which answers for itself.
    def launch_line(self):
        return "exec " + self.command


class LuitSession(Session):
    # Through luit in the pane's UTF-8: every byte passes luit both ways, the answers too.
    def launch_line(self):
        return "exec luit -- " + self.command


def whole_run(zikapp, kind, session, what, colorterm=None):
    """The worked example of `kind` in `session`, closed afterwards."""
    steps = a.whole_run(kind, a.EXAMPLE_ANSWERS[kind])
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "the model took %d of %d steps" % (
        model.steps_taken, len(steps))
    try:
        with h.TmuxRun(session.launcher, label=what, colorterm=colorterm,
                       see_erased=True) as run:
            previous = None
            for i, step in enumerate(steps):
                expected = model.screen_before(i)
                if expected is not None:
                    run.wait_screen(expected, "before step %d %s" % (i, h.describe_step(step)))
                    if previous is expected:
                        time.sleep(0.03)  # nothing visible changed: let the last key be read
                previous = expected
                run.send(step)
            status = session.wait_status()
            assert status == 0, "%s: exit status %d" % (what, status)
            run.wait_screen(model.final_shown(), "final screen")
            got = run.files()
            assert got == {a.FILE_NAMES[kind]: a.example_file(kind)}, \
                "%s: files %r differ from the worked example" % (what, sorted(got))
    finally:
        session.close()
