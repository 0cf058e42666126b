"""Whole runs inside GNU screen, itself in a tmux pane. Screen erases to the outer
terminal's default colours rather than the current background, ignores REP, and passes
COLORTERM on from outside without showing 24-bit colour: the program must tell from the
environment that it runs there, and every screen must still be the model's, the file
byte for byte."""

import os
import shlex
import shutil
import subprocess
import tempfile
import time

import harness as h
import appdata as a

SCREENRC = """\
startup_message off
autodetach off
escape ^]]
defutf8 on
hardstatus off
"""

# The program inside screen. Its exit status goes to a file and the session then stays,
# so that the last screen can still be read; the test quits it.
LAUNCHER = """\
#!/bin/sh
export SCREENDIR={screendir}
exec screen -q -U -c {rc} -S {session} sh -c '"$0"; echo $? > "$1.tmp" && mv "$1.tmp" "$1"; \
exec sleep 600' {zikapp} {status}
"""


class ScreenSession:
    """A launcher script for one program run inside a fresh GNU screen session."""

    def __init__(self, zikapp):
        self.dir = tempfile.mkdtemp(prefix="zik-screen-")
        self.screendir = os.path.join(self.dir, "sockets")
        os.mkdir(self.screendir, 0o700)
        self.session = "zik-e2e-%d" % os.getpid()
        self.status_path = os.path.join(self.dir, "status")
        rc = os.path.join(self.dir, "screenrc")
        with open(rc, "w") as f:
            f.write(SCREENRC)
        self.launcher = os.path.join(self.dir, "launcher.sh")
        h.write_script(self.launcher, LAUNCHER.format(
            screendir=shlex.quote(self.screendir), rc=shlex.quote(rc), session=self.session,
            zikapp=shlex.quote(os.path.abspath(zikapp)), status=shlex.quote(self.status_path)))

    def wait_status(self, timeout=h.SCREEN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(self.status_path) as f:
                    return int(f.read().strip())
            except (OSError, ValueError):
                time.sleep(0.02)
        raise AssertionError("the program inside screen has not ended after %.1f s" % timeout)

    def close(self):
        subprocess.run(["screen", "-S", self.session, "-X", "quit"],
                       env=dict(os.environ, SCREENDIR=self.screendir), capture_output=True,
                       timeout=20)
        shutil.rmtree(self.dir, ignore_errors=True)


def screen_run(zikapp, kind, colorterm=None):
    if shutil.which("screen") is None:
        raise AssertionError("GNU screen is not installed (scripts/deps.sh installs it)")
    what = kind + " run in GNU screen" + (" with COLORTERM=" + colorterm if colorterm else "")
    steps = a.whole_run(kind, a.EXAMPLE_ANSWERS[kind])
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "the model took %d of %d steps" % (
        model.steps_taken, len(steps))
    session = ScreenSession(zikapp)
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


def test_artist_with_colorterm(zikapp):
    # COLORTERM comes from the terminal outside screen: 24-bit colour would lose every
    # colour there.
    screen_run(zikapp, "Artist", colorterm="truecolor")


def test_courier(zikapp):
    screen_run(zikapp, "Courier")


def test_distro(zikapp):
    screen_run(zikapp, "Distro")


if __name__ == "__main__":
    h.main(globals())
