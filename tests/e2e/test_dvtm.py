"""Whole runs inside dvtm, itself in a tmux pane. dvtm erases to its default colours, not
the current background, knows no REP and answers no device attributes request: with its
own TERM the environment says so; with TERM claiming xterm the unanswered question does.
Every screen must be the model's, the file byte for byte."""

import shutil

import multiplexer as m


def dvtm_run(zikapp, kind, claimed_term=None):
    if shutil.which("dvtm") is None:
        raise AssertionError("dvtm is not installed (scripts/deps.sh installs it)")
    what = kind + " run in dvtm" + (", TERM=%s" % claimed_term if claimed_term else "")
    m.whole_run(zikapp, kind, m.DvtmSession(zikapp, claimed_term), what)


def test_artist(zikapp):
    # The closing screens start with a cursor position in row 1, which dvtm 0.15 reads
    # wrongly when the row is left out.
    dvtm_run(zikapp, "Artist")


def test_courier(zikapp):
    dvtm_run(zikapp, "Courier")


def test_artist_claiming_xterm(zikapp):
    dvtm_run(zikapp, "Artist", claimed_term="xterm-256color")


def test_distro_claiming_xterm(zikapp):
    dvtm_run(zikapp, "Distro", claimed_term="xterm-256color")


if __name__ == "__main__":
    m.h.main(globals())
