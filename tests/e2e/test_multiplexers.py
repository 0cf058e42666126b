"""Whole runs inside GNU screen and dvtm, each in a tmux pane. Both erase to their default
colours rather than the current background and know no REP; screen passes COLORTERM on
from outside without showing 24-bit colour, and dvtm answers no device attributes request.
The program must tell where it runs, from the environment or, when TERM claims xterm, from
the multiplexer's answer to its question (or its silence), and every screen must still be
the model's, the file byte for byte."""

import shutil

import multiplexer as m

SESSIONS = {"GNU screen": ("screen", m.ScreenSession), "dvtm": ("dvtm", m.DvtmSession)}

# (name, multiplexer, application, COLORTERM, TERM claimed instead of the multiplexer's own)
CASES = [
    # COLORTERM comes from the terminal outside screen: 24-bit colour would lose every
    # colour there.
    ("screen_artist_with_colorterm", "GNU screen", "Artist", "truecolor", None),
    ("screen_courier", "GNU screen", "Courier", None, None),
    ("screen_distro", "GNU screen", "Distro", None, None),
    # TERM=xterm-256color from a shell start-up file, and no STY (over ssh, say): only the
    # terminal's own answer tells that it is GNU screen, which erases to its default
    # colours and ignores REP. XTERM_VERSION, left by the xterm outside, claims REP too.
    ("screen_artist_claiming_xterm", "GNU screen", "Artist", None, "xterm-256color"),
    ("screen_distro_claiming_xterm", "GNU screen", "Distro", None, "xterm-256color"),
    # The closing screens start with a cursor position in row 1, which dvtm 0.15 reads
    # wrongly when the row is left out.
    ("dvtm_artist", "dvtm", "Artist", None, None),
    ("dvtm_courier", "dvtm", "Courier", None, None),
    # dvtm does not answer: the unanswered question tells it from xterm.
    ("dvtm_artist_claiming_xterm", "dvtm", "Artist", None, "xterm-256color"),
    ("dvtm_distro_claiming_xterm", "dvtm", "Distro", None, "xterm-256color"),
]


def multiplexer_run(zikapp, multiplexer, kind, colorterm, claimed_term):
    program, session_class = SESSIONS[multiplexer]
    if shutil.which(program) is None:
        raise AssertionError("%s is not installed (scripts/deps.sh installs it)" % multiplexer)
    what = "%s run in %s" % (kind, multiplexer)
    if colorterm:
        what += " with COLORTERM=" + colorterm
    if claimed_term:
        what += ", TERM=%s" % claimed_term + (" and no STY" if program == "screen" else "")
    m.whole_run(zikapp, kind, session_class(zikapp, claimed_term), what, colorterm=colorterm)


def case_test(case):
    _, multiplexer, kind, colorterm, claimed_term = case
    return lambda zikapp: multiplexer_run(zikapp, multiplexer, kind, colorterm, claimed_term)


for case in CASES:
    globals()["test_" + case[0]] = case_test(case)


if __name__ == "__main__":
    m.h.main(globals())
