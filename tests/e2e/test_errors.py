"""File failures in a real terminal: the error report on the row below the cursor, in
light grey on black, with the cursor right after it; the run ends there with the
error number as its exit status (as the manual says), the terminal handed back.
Standard error gets one line in words when it is not the terminal, and nothing when it is."""

import re

import harness as h
import appdata as a


def failed_run(zikapp, kind, steps, setup, number, report_row, what, line):
    for to_file in (False, True):
        failed_once(zikapp, steps, setup, number, report_row,
                    what + (", stderr to a file" if to_file else ""), line, to_file)


def failed_once(zikapp, steps, setup, number, report_row, what, line, to_file):
    model = h.Model(zikapp, steps, setup=setup)
    with h.TmuxRun(zikapp, label=what, setup=setup, stderr_to_file=to_file) as run:
        status, final, _ = h.replay(run, model, steps, what)
        assert status == number, "%s: exit status %d, expected %d" % (what, status, number)
        assert model.status == number, "%s: the model's status %d" % (what, model.status)
        h.check_restored(run, what)
        row = final.text(report_row)
        # The report overwrites only its own cells; the rest of the row stays as it was.
        match = re.match(r"Error %d at pgm-ctr: [1-9][0-9]*(?![0-9])" % number, row)
        assert match, "%s: row %d reads %r, expected the error report" % (
            what, report_row, row)
        text = match.group(0)
        for col in range(1, len(text) + 1):
            cell = final.cell(report_row, col)
            assert (cell.fg, cell.bg, cell.blink) == (7, 0, False), \
                "%s: report cell %d is %s, expected light grey on black" % (
                    what, col, cell.describe())
        assert final.cursor == (report_row, len(text) + 1), \
            "%s: cursor at %s, expected right after the report" % (what, final.cursor)
        assert run.files() == {}, "%s: regular files %r" % (what, run.files())
        # The final screen matched the model's: nothing else reached the terminal.
        if to_file:
            logged = run.stderr()
            assert logged == line.encode() + b"\n", "%s: standard error holds %r" % (
                what, logged)


def test_file_cannot_be_created(zikapp):
    # A directory stands where the file would be created: access denied (75) as soon as
    # the application opens its file, right after the menu; the report comes on row 22,
    # below the cursor that clearing the Panel left at (21, 1).
    failed_run(zikapp, "Artist", [h.keys("x"), h.keys(h.ENTER)], ["mkdir ZIK-APP.ART"], 75,
               22, "file name taken by a directory",
               "zikapp: cannot open ZIK-APP.ART: Is a directory (error 75)")


def test_disk_full(zikapp):
    # Writing the file after the last page fails: disk full (61). The last answer's Enter
    # left the cursor at (18, 1); the report is on row 19.
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    enters = [i for i, s in enumerate(steps) if s == h.keys(h.ENTER)]
    steps = steps[:enters[8] + 1]
    failed_run(zikapp, "Courier", steps, ["symlink ZIK-APP.CUR /dev/full"], 61, 19,
               "disk full while writing",
               "zikapp: cannot write ZIK-APP.CUR: No space left on device (error 61)")


if __name__ == "__main__":
    h.main(globals())
