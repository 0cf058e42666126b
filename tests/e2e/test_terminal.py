"""The terminal layer on a real terminal: a demo program draws every CP437 code in every
attribute through the platform; the cells, colours and cursor that tmux holds must be
exactly the expected ones in each colour mode (blanks by their background), erased cells
included, the last screen must stay after the end, and the terminal settings must be the
same after the program as before it.

The demo is zik_screen_demo beside zikapp (in tests/), or the one ZIK_SCREEN_DEMO names.
"""

import os
import re
import subprocess

import harness as h

# The PC glyphs of codes 0x01-0x1F; 0x00 shows as a blank and 0x7F as a house.
LOW_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(code):
    if code == 0:
        return " "
    if code < 0x20:
        return LOW_GLYPHS[code - 1]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


def cell(code, attribute):
    return h.Cell(glyph(code), attribute & 0x0F, (attribute >> 4) & 0x07,
                  bool(attribute & 0x80))


def first_screen():
    """The demo's first screen: cell i holds code i % 256 in attribute 37 i % 256."""
    rows = [[cell(i % 256, i * 37 % 256) for i in range(r * h.COLUMNS, (r + 1) * h.COLUMNS)]
            for r in range(h.ROWS)]
    return h.Screen(rows, (20, 33), True)


def second_screen():
    screen = first_screen()
    rows = screen.rows
    rows[0][0] = cell(ord("A"), 0x1F)
    rows[11][39] = h.Cell(rows[11][39].glyph, 0x0E, 0x04, False)
    rows[12] = [cell(0x20, 0x70) for _ in range(h.COLUMNS)]
    rows[24][79] = cell(ord("Z"), 0xCE)
    # The bottom-right write leaves the cursor wrap-pending: shown at row 25, column 1.
    return h.Screen(rows, (25, 1), True)


def demo_run(zikapp, what, term=None, colorterm=None, bold_is_bright=False):
    demo = h.find_tool(zikapp, "zik_screen_demo", "ZIK_SCREEN_DEMO")
    with h.TmuxRun(demo, label=what, term=term, colorterm=colorterm,
                   bold_is_bright=bold_is_bright, exact=True, record_output=True,
                   see_erased=True) as run:
        run.wait_screen(first_screen(), "first screen")
        run.send(h.keys("a"))
        run.wait_screen(second_screen(), "after one key")
        run.send(h.keys("b"))
        status = run.wait_exit()
        assert status == 0, "%s: exit status %d, expected 0" % (what, status)
        h.check_restored(run, what)
        run.wait_screen(second_screen(), "the last screen after the end")
        written = run.output()
        # tmux erases in the current background: the blank row is erased, not written.
        erases = re.findall(rb"\x1b\[[0-9;]*[JKX]", written)
        assert erases.count(b"\x1b[2J") == 1 and len(erases) > 1, \
            "%s: erase sequences %r, expected one ESC[2J and others" % (what, erases)
        # The cursor is shown once: by the last screen when it stands in a field, by the
        # end otherwise.
        shows = re.findall(rb"\x1b\[\?25[hl]", written)
        assert re.search(rb"\x1b\[\?7h(\x1b\[\?25h)?\x1b>$", written) and shows and \
            shows[-1] == b"\x1b[?25h", \
            "%s: output ends %r, not with auto-wrap on, the cursor shown and the keypad " \
            "in its normal mode" % (what, written[-40:])
        # The question what the terminal is, before any screen; tmux's answer then puts the
        # keypad in application mode, which tmux needs to pass keypad Enter on as Enter.
        assert written.startswith(b"\x1b[>c\x1b[c"), \
            "%s: output starts %r" % (what, written[:20])
        assert b"\x1b=" in written, "%s: the keypad was not put in application mode" % what


def test_16_colours(zikapp):
    demo_run(zikapp, "16 colours")


def test_truecolor(zikapp):
    demo_run(zikapp, "truecolor", colorterm="truecolor")


def test_linux_console(zikapp):
    # The Linux console shows bold as bright: the program draws bright colours that way.
    demo_run(zikapp, "linux console", term="linux", bold_is_bright=True)


def test_dumb_terminal(zikapp):
    # An editor's shell buffer: the plain mode, lines of text with no escape sequence; the
    # input ending at once ends the run at the intro, as a piped run's end of input does.
    env = dict(os.environ, TERM="dumb")
    out = subprocess.run([zikapp], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=20)
    assert out.returncode == 0, "TERM=dumb: exit status %d, expected 0" % out.returncode
    assert b"\x1b" not in out.stdout, "TERM=dumb: an escape sent: %r" % out.stdout[:80]
    assert out.stdout.startswith(b"The ZiK application generator, in plain text."), out.stdout[:80]
    assert out.stdout.endswith(b"Press Enter to go on.\n"), out.stdout[-80:]
    assert out.stderr == b"", "TERM=dumb: stderr %r" % out.stderr


if __name__ == "__main__":
    h.main(globals())
