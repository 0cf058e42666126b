"""File failures in a real terminal: the error report on the row below the cursor, in
light grey on black, with the cursor right after it; the run ends there with the
error number as its exit status (as the manual says), the terminal handed back.
Standard error gets one line in words when it is a file or a pipe, and nothing reaches
the screen when it is the terminal (the final screen matches the model's)."""

import os
import re
import shutil
import stat
import tempfile

import harness as h
import appdata as a

STDERR_WAYS = (None, "file", "pipe")


def check_report(run, final, number, report_row, what):
    row = final.text(report_row)
    # The report overwrites only its own cells; the rest of the row stays as it was.
    match = re.match(r"Error %d at pgm-ctr: [1-9][0-9]*(?![0-9])" % number, row)
    assert match, "%s: row %d reads %r, expected the error report" % (what, report_row, row)
    text = match.group(0)
    for col in range(1, len(text) + 1):
        cell = final.cell(report_row, col)
        assert (cell.fg, cell.bg, cell.blink) == (7, 0, False), \
            "%s: report cell %d is %s, expected light grey on black" % (
                what, col, cell.describe())
    assert final.cursor == (report_row, len(text) + 1), \
        "%s: cursor at %s, expected right after the report" % (what, final.cursor)


def check_stderr(run, stderr_to, line, what):
    if stderr_to:
        logged = run.stderr()
        assert logged == line.encode() + b"\n", "%s: standard error holds %r, expected %r" % (
            what, logged, line)


def failed_run(zikapp, steps, setup, number, report_row, what, line, files=None,
               model_setup=None):
    """The run fails as the model does, for each way standard error can go. `files` are
    put in the run's directory and must be left exactly as they were."""
    for stderr_to in STDERR_WAYS:
        label = what + (", stderr to a " + stderr_to if stderr_to else "")
        model = h.Model(zikapp, steps, setup=setup if model_setup is None else model_setup)
        with h.TmuxRun(zikapp, label=label, setup=setup, files=files,
                       stderr_to=stderr_to) as run:
            status, final, _ = h.replay(run, model, steps, label)
            assert status == number, "%s: exit status %d, expected %d" % (label, status, number)
            assert model.status == number, "%s: the model's status %d" % (label, model.status)
            h.check_restored(run, label)
            check_report(run, final, number, report_row, label)
            assert run.files() == (files or {}), "%s: regular files %r" % (label, run.files())
            check_stderr(run, stderr_to, line, label)


# The Artist application chosen: the file is opened right after the menu; a report then
# comes on row 22, below the cursor that clearing the Panel left at (21, 1).
CHOOSE_ARTIST = [h.keys("x"), h.keys(h.ENTER)]


def test_file_cannot_be_created(zikapp):
    # A directory stands where the file would be created: access denied (75).
    failed_run(zikapp, CHOOSE_ARTIST, ["mkdir ZIK-APP.ART"], 75, 22,
               "file name taken by a directory",
               "zikapp: cannot open ZIK-APP.ART: Is a directory (error 75)")


def test_symbolic_link_in_the_files_place(zikapp):
    # A link is refused (75): the file it points to is not emptied, a missing one is not
    # created.
    line = "zikapp: cannot open ZIK-APP.ART: Too many levels of symbolic links (error 75)"
    failed_run(zikapp, CHOOSE_ARTIST, ["symlink ZIK-APP.ART PRECIOUS.TXT"], 75, 22,
               "link to a file", line, files={"PRECIOUS.TXT": b"keep me\r\n"})
    failed_run(zikapp, CHOOSE_ARTIST, ["symlink ZIK-APP.ART MISSING.TXT"], 75, 22,
               "dangling link", line)


def can_make_device_nodes():
    """Only the superuser may make the full device in a run's directory."""
    probe = tempfile.mkdtemp(prefix="zik-mknod-")
    try:
        os.mknod(os.path.join(probe, "full"), stat.S_IFCHR | 0o666, os.makedev(1, 7))
        return True
    except PermissionError:
        return False
    finally:
        shutil.rmtree(probe)


def test_disk_full(zikapp):
    # Writing the file after the last page fails: disk full (61). The last answer's Enter
    # left the cursor at (18, 1); the report is on row 19. (A user who may not make device
    # nodes still has the in-process tests of a full device and of a file size limit.)
    if not can_make_device_nodes():
        print("SKIPPED test_disk_full: device nodes cannot be made here (not the superuser)")
        return
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    enters = [i for i, s in enumerate(steps) if s == h.keys(h.ENTER)]
    steps = steps[:enters[8] + 1]
    failed_run(zikapp, steps, ["fulldevice ZIK-APP.CUR"], 61, 19, "disk full while writing",
               "zikapp: cannot write ZIK-APP.CUR: No space left on device (error 61)")


# Answers longer than the worked example's, so that a file written over another copy's
# would show the other's tail.
LONG_ANSWERS = [answer + " and some more" for answer in a.EXAMPLE_ANSWERS["Artist"]]


def test_second_copy_in_the_same_directory(zikapp):
    # Copy A holds its file from the menu on; copy B, started in the same directory while
    # A is on its first page, is refused (70) and ends there, leaving A's file alone. A's
    # file is then exactly A's own, and B's refusal said so on standard error.
    steps_a = a.whole_run("Artist", LONG_ANSWERS)
    model_a = h.Model(zikapp, steps_a)
    assert steps_a[:2] == CHOOSE_ARTIST
    first_answer = len(CHOOSE_ARTIST)  # the first step taken on the first page
    seen_b = {}

    def second_copy(run_a, _expected):
        model_b = h.Model(zikapp, CHOOSE_ARTIST, setup=["locked ZIK-APP.ART"])
        with h.TmuxRun(zikapp, label="second copy", cwd=run_a.cwd, stderr_to="file") as run_b:
            status, final, _ = h.replay(run_b, model_b, CHOOSE_ARTIST, "second copy")
            seen_b["status"] = status
            check_report(run_b, final, 70, 22, "second copy")
            h.check_restored(run_b, "second copy")
            check_stderr(run_b, "file", "zikapp: cannot open ZIK-APP.ART: another program "
                         "holds a lock on it (error 70)", "second copy")
            assert run_a.files() == {"ZIK-APP.ART": b""}, \
                "second copy: A's file reads %r" % run_a.files()

    with h.TmuxRun(zikapp, label="first copy") as run_a:
        status, _, _ = h.replay(run_a, model_a, steps_a, "first copy",
                                hooks={first_answer: second_copy})
        assert seen_b.get("status") == 70, "second copy: exit status %r" % seen_b.get("status")
        assert status == 0, "first copy: exit status %d" % status
        got = run_a.files()
        assert got == model_a.files, "first copy: file %r, expected %r" % (got, model_a.files)
        assert len(got["ZIK-APP.ART"]) > a.EXAMPLE_SIZES["Artist"]


def artist_run_with(zikapp, stderr_to, change, what):
    """A worked-example Artist run in which `change`(run) happens while the completion page
    waits, after the file was written and before it is closed. Returns the run (ended),
    its final screen and the model."""
    steps = a.whole_run("Artist", a.EXAMPLE_ANSWERS["Artist"])
    model = h.Model(zikapp, steps)
    run = h.TmuxRun(zikapp, label=what, stderr_to=stderr_to)
    run.start()
    hook = len(steps) - 4  # the key that leaves the completion page
    for i, step in enumerate(steps):
        expected = model.screen_before(i)
        if expected is not None and step != h.PAUSE:
            run.wait_screen(expected, "%s, before step %d" % (what, i))
        if i == hook:
            change(run)
        run.send(step)
    return run, model


def test_file_grown_from_outside_is_cut_at_the_close(zikapp):
    # Another program appends to the file before the end: the close fixes the length at
    # the run's write position, so the file is exactly the worked example.
    def grow(run):
        with open(os.path.join(run.cwd, "ZIK-APP.ART"), "ab") as f:
            f.write(b"appended by another program\r\n" * 20)

    run, model = artist_run_with(zikapp, None, grow, "file grown from outside")
    try:
        assert run.wait_exit() == 0, "file grown from outside: exit status %d" % run.status()
        run.wait_screen(model.final_shown(), "file grown from outside, final screen")
        got = run.files()
        assert got == {"ZIK-APP.ART": a.example_file("Artist")}, \
            "file grown from outside: files %r" % got
    finally:
        run.close()


def test_file_cut_short_from_outside_ends_with_70(zikapp):
    # Another program cuts the file short at the completion page, to 100 bytes or to
    # nothing: the end says so as a file shared with another process (70) instead of
    # ending as a success with part of the answers, and leaves the file as it found it.
    line = ("zikapp: cannot save ZIK-APP.ART: another program cut it short while it was "
            "open (error 70)")
    for length, stderr_to in ((100, "file"), (0, "pipe"), (100, None)):
        what = "file cut to %d bytes" % length + (
            ", stderr to a " + stderr_to if stderr_to else "")

        def cut(run):
            os.truncate(os.path.join(run.cwd, "ZIK-APP.ART"), length)

        run, model = artist_run_with(zikapp, stderr_to, cut, what)
        try:
            status = run.wait_exit()
            assert status == 70, "%s: exit status %d, expected 70" % (what, status)
            h.check_restored(run, what)
            expected = model.final_shown()
            report_row = expected.cursor[0] + 1
            final = run.capture()
            rows = [r for r in range(1, h.ROWS + 1) if r != report_row]
            mismatch = h.compare(expected, final, rows=rows, cursor=False)
            assert not mismatch, "%s: final screen %s" % (what, mismatch)
            check_report(run, final, 70, report_row, what)
            check_stderr(run, stderr_to, line, what)
            assert run.files() == {"ZIK-APP.ART": a.example_file("Artist")[:length]}, \
                "%s: files %r" % (what, run.files())
        finally:
            run.close()


def test_directory_removed_before_the_end(zikapp):
    # The run's directory is removed while the completion page waits: the answers are lost
    # with it, and the end says so (76) instead of passing for a saved application.
    line = ("zikapp: cannot save ZIK-APP.ART: it was removed, or its directory was, while it "
            "was open (error 76)")
    for stderr_to in STDERR_WAYS:
        what = "directory removed" + (", stderr to a " + stderr_to if stderr_to else "")
        run, model = artist_run_with(zikapp, stderr_to,
                                     lambda r: shutil.rmtree(r.cwd), what)
        try:
            status = run.wait_exit()
            assert status == 76, "%s: exit status %d, expected 76" % (what, status)
            h.check_restored(run, what)
            # The last screen as it would be, with the report below the cursor.
            expected = model.final_shown()
            report_row = expected.cursor[0] + 1
            assert report_row <= h.ROWS, "%s: the last cursor is on the last row" % what
            final = run.capture()
            rows = [r for r in range(1, h.ROWS + 1) if r != report_row]
            mismatch = h.compare(expected, final, rows=rows, cursor=False)
            assert not mismatch, "%s: final screen %s" % (what, mismatch)
            check_report(run, final, 76, report_row, what)
            check_stderr(run, stderr_to, line, what)
        finally:
            run.close()


if __name__ == "__main__":
    h.main(globals())
