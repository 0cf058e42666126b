"""Standard descriptors the caller closed: `zikapp <&-` reads the end of input at once, as
`</dev/null` does, at a terminal and without one, and none of the program's own files takes
the closed number; `zikapp >&-` still says that standard output is closed."""

import os
import subprocess
import tempfile
import time

import harness as h


def run_closed(zikapp, redirection, at_terminal):
    """Runs zikapp with `redirection` (a shell redirection) and standard output on a fresh
    pseudo-terminal or a pipe; returns its status, its time and what it wrote to stderr."""
    master = slave = None
    if at_terminal:
        master, slave = os.openpty()
    with tempfile.TemporaryDirectory(prefix="zik-closed-") as cwd:
        start = time.monotonic()
        proc = subprocess.run(
            ["sh", "-c", 'exec "$0" %s' % redirection, os.path.abspath(zikapp)],
            stdin=slave if at_terminal else subprocess.DEVNULL,
            stdout=slave if at_terminal else subprocess.PIPE, stderr=subprocess.PIPE,
            cwd=cwd, timeout=10, start_new_session=True,
            env=dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8"))
        took = time.monotonic() - start
        files = os.listdir(cwd)
    if at_terminal:
        os.close(master)
        os.close(slave)
    return proc.returncode, took, proc.stderr.decode(errors="replace"), files


def test_closed_standard_input_ends_at_once(zikapp):
    for at_terminal in (True, False):
        what = "zikapp <&- %s" % ("at a terminal" if at_terminal else "without one")
        status, took, err, files = run_closed(zikapp, "<&-", at_terminal)
        assert status == 0, "%s: exit status %d (%s)" % (what, status, err)
        assert took < 3, "%s: took %.1f s" % (what, took)
        assert files == [], "%s: left %r" % (what, files)


def test_closed_standard_output_is_still_a_lost_screen(zikapp):
    status, _, err, _ = run_closed(zikapp, "<&- >&-", False)
    assert status == 3, "zikapp <&- >&-: exit status %d" % status
    assert "standard output is closed" in err, "zikapp <&- >&-: stderr %r" % err


if __name__ == "__main__":
    h.main(globals())
