"""Runs ended by the break key (Ctrl+\\) at each phase: the run stops at once with exit
status 0, the last screen stays, the terminal is handed back, and the file is absent
before the application, empty during its pages and complete from the prompt after
the last page on."""

import fcntl
import os
import pty
import struct
import subprocess
import tempfile
import termios
import time

import harness as h
import appdata as a


def ended_run(zikapp, kind, steps, file_state, what, hooks=None):
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "%s: the model took %d of %d steps" % (
        what, model.steps_taken, len(steps))
    with h.TmuxRun(zikapp, label=what) as run:
        status, _, _ = h.replay(run, model, steps, what, hooks=hooks)
        assert status == 0, "%s: exit status %d" % (what, status)
        assert model.status == 0, "%s: the model's exit status is %d" % (what, model.status)
        h.check_restored(run, what)
        files = run.files()
        name = a.FILE_NAMES[kind]
        if file_state == "absent":
            assert files == {}, "%s: expected no file, found %s" % (what, sorted(files))
        elif file_state == "empty":
            assert files == {name: b""}, "%s: expected %s present and empty, found %r" % (
                what, name, files)
        else:
            assert files == {name: a.example_file(kind)}, \
                "%s: expected the complete %s, found %r" % (what, name, files)
        assert model.files == files, "%s: the model left %r" % (what, model.files)


def steps_until(kind, phase):
    """The worked example's steps up to the key wait named `phase`."""
    steps = a.whole_run(kind, a.EXAMPLE_ANSWERS[kind])
    answers = sum(a.PAGES[kind])
    enters = [i for i, s in enumerate(steps) if s == h.keys(h.ENTER)]
    if phase == "menu":
        return steps[:1 + len(a.MENU_KEYS[kind])]
    if phase == "page":
        # Page 2, the first answer typed but not yet ended by Enter.
        first_page = a.PAGES[kind][0]
        return steps[:enters[first_page] + 3]
    if phase == "after last page":
        return steps[:enters[answers] + 1]
    if phase == "completion page":
        return steps[:enters[answers] + 2]
    if phase == "roster":
        return steps[:enters[answers] + 4]
    raise ValueError(phase)


def test_break_at_intro(zikapp):
    ended_run(zikapp, "Artist", [h.BREAK], "absent", "break at the intro")


def test_break_at_menu_waits_for_a_key(zikapp):
    # The menu polls without waiting; the break is seen only when the next key arrives,
    # and that key is not acted upon (the highlight stays on Courier).
    steps = steps_until("Courier", "menu") + [h.BREAK, h.keys(h.DOWN)]

    def still_running(run, expected):
        time.sleep(0.3)
        assert run.status() is None, "break at the menu: the run ended before the next key"
        run.wait_screen(expected, "break at the menu, before the next key")

    ended_run(zikapp, "Courier", steps, "absent", "break at the menu",
              hooks={len(steps) - 1: still_running})


def test_break_on_a_form_page(zikapp):
    ended_run(zikapp, "Artist", steps_until("Artist", "page") + [h.BREAK], "empty",
              "break on Artist page 2")


def test_break_after_last_page(zikapp):
    ended_run(zikapp, "Courier", steps_until("Courier", "after last page") + [h.BREAK],
              "complete", "break at the prompt after the last Courier page")


def test_break_on_completion_page(zikapp):
    ended_run(zikapp, "Distro", steps_until("Distro", "completion page") + [h.BREAK],
              "complete", "break on the Distro completion page")


def test_break_on_exit_screen(zikapp):
    ended_run(zikapp, "Artist", steps_until("Artist", "roster") + [h.BREAK], "complete",
              "break on the roster screen")


def test_break_with_the_output_stalled(zikapp):
    # A terminal that takes no output and that nobody reads (flow control, a hung client, a
    # frozen pane) from before the start: the first screen cannot go out. The break is
    # still read at once and ends the run; the last output then waits at most its second.
    what = "break with the output stalled"
    master, slave = pty.openpty()
    proc = None
    try:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", h.ROWS, h.COLUMNS, 0, 0))
        before = termios.tcgetattr(slave)
        # Stopped as XOFF (Ctrl+S) stops it: not one byte goes out, whoever reads.
        termios.tcflow(slave, termios.TCOOFF)
        with tempfile.TemporaryDirectory(prefix="zik-stalled-") as cwd:
            env = dict(os.environ, TERM="xterm-256color")
            proc = subprocess.Popen([os.path.abspath(zikapp)], stdin=slave, stdout=slave,
                                    stderr=slave, cwd=cwd, env=env, start_new_session=True)
            time.sleep(0.5)  # started, its first screen waiting for the terminal
            assert proc.poll() is None, "%s: ended before the break (%s)" % (what, proc.returncode)
            os.write(master, h.BREAK_BYTE)
            start = time.monotonic()
            try:
                status = proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                raise AssertionError("%s: still running 5 s after the break" % what)
            took = time.monotonic() - start
            assert status == 0, "%s: exit status %d" % (what, status)
            # The break acts at once; the hand-back bytes may wait their one second.
            assert took < 1.5, "%s: the run ended %.2f s after the break" % (what, took)
            assert os.listdir(cwd) == [], "%s: files %r" % (what, os.listdir(cwd))
        assert termios.tcgetattr(slave) == before, "%s: terminal settings not restored" % what
        termios.tcflow(slave, termios.TCOON)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()  # Popen's own pid: never 0 or -1
            proc.wait()
        os.close(master)
        os.close(slave)


if __name__ == "__main__":
    h.main(globals())
