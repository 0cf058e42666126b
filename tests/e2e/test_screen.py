"""Whole runs inside GNU screen, itself in a tmux pane. Screen erases to the outer
terminal's default colours rather than the current background, ignores REP, and passes
COLORTERM on from outside without showing 24-bit colour: the program must tell that it
runs there, from the environment or, when TERM claims xterm, from screen's answer to the
program's question, and every screen must still be the model's, the file byte for byte."""

import shutil

import multiplexer as m


def screen_run(zikapp, kind, colorterm=None, claimed_term=None):
    if shutil.which("screen") is None:
        raise AssertionError("GNU screen is not installed (scripts/deps.sh installs it)")
    what = kind + " run in GNU screen" + (" with COLORTERM=" + colorterm if colorterm else "")
    if claimed_term:
        what += ", TERM=%s and no STY" % claimed_term
    session = m.ScreenSession(zikapp, claimed_term)
    m.whole_run(zikapp, kind, session, what, colorterm=colorterm)


def test_artist_with_colorterm(zikapp):
    # COLORTERM comes from the terminal outside screen: 24-bit colour would lose every
    # colour there.
    screen_run(zikapp, "Artist", colorterm="truecolor")


def test_courier(zikapp):
    screen_run(zikapp, "Courier")


def test_distro(zikapp):
    screen_run(zikapp, "Distro")


def test_artist_claiming_xterm(zikapp):
    # TERM=xterm-256color from a shell start-up file, and no STY (over ssh, say): only the
    # terminal's own answer tells that it is GNU screen, which erases to its default
    # colours and ignores REP. XTERM_VERSION, left by the xterm outside, claims REP too.
    screen_run(zikapp, "Artist", claimed_term="xterm-256color")


def test_distro_claiming_xterm(zikapp):
    screen_run(zikapp, "Distro", claimed_term="xterm-256color")


if __name__ == "__main__":
    m.h.main(globals())
