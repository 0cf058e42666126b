"""Whole runs where TERM claims xterm and the xterm outside left XTERM_VERSION behind, as a
shell start-up file that exports TERM=xterm-256color makes it, and TMUX is not there (as
over ssh): straight in tmux and through luit. tmux 3.3a draws REP after a non-ASCII glyph as one cell, so the xterm the
environment claims would spoil the logo; the program takes tmux's answer to its question
instead. GNU screen and dvtm have the same runs in their own files."""

import shutil

import multiplexer as m

CLAIM = "xterm-256color"


def test_artist_in_tmux(zikapp):
    m.whole_run(zikapp, "Artist", m.PaneSession(zikapp, CLAIM), "Artist in tmux, TERM=" + CLAIM)


def test_courier_through_luit(zikapp):
    if shutil.which("luit") is None:
        raise AssertionError("luit is not installed (scripts/deps.sh installs it)")
    m.whole_run(zikapp, "Courier", m.LuitSession(zikapp, CLAIM),
                "Courier through luit in tmux, TERM=" + CLAIM)


if __name__ == "__main__":
    m.h.main(globals())
