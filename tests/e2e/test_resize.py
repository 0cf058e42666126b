"""Resizing the terminal during a run. Below 80 x 24 the screen cannot be shown: a centred
notice gives the size needed and the size now, keys typed meanwhile wait, and the break
key still ends the run. At 80 x 24 everything the screens draw is shown (they never draw
below row 23); back at 80 x 25 the whole screen is exact again, and the run goes on as if
nothing had happened."""

import time

import client_view
import harness as h
import appdata as a
from test_break import steps_until

SMALL = (60, 20)
NEEDED = (80, 24)


def resize(run, width, height):
    run.tmux("resize-window", "-x", str(width), "-y", str(height))
    size = run.tmux("display-message", "-p", "#{pane_width}x#{pane_height}").strip()
    assert size == "%dx%d" % (width, height), "pane is %s after resizing to %dx%d" % (
        size, width, height)


def notice(width, height):
    """What a terminal too small for the screen shows: two centred lines, cursor hidden."""
    rows = [[h.Cell(" ", 7, 0, False) for _ in range(width)] for _ in range(height)]
    lines = ["zikapp needs %d x %d" % NEEDED, "this terminal is %d x %d" % (width, height)]
    top = max(1, (height - len(lines)) // 2 + 1)
    for i, text in enumerate(lines):
        text = text[:width]
        col = (width - len(text)) // 2 + 1
        for j, ch in enumerate(text):
            rows[top - 1 + i][col - 1 + j] = h.Cell(ch, 7, 0, False)
    return h.Screen(rows, (1, 1), False, width, height)


def resize_check(what):
    def check(run, expected):
        resize(run, *SMALL)
        run.wait_screen(notice(*SMALL), "%s, at %dx%d" % ((what,) + SMALL))
        resize(run, *NEEDED)
        run.wait_screen(expected, "%s, at %dx%d" % ((what,) + NEEDED),
                        rows=range(1, NEEDED[1] + 1))
        resize(run, h.COLUMNS, h.ROWS)
        run.wait_screen(expected, "%s, back at 80x25" % what)
    return check


def test_resize_through_a_run(zikapp):
    what = "Artist run with resizes"
    steps = a.whole_run("Artist", a.EXAMPLE_ANSWERS["Artist"])
    enters = [i for i, s in enumerate(steps) if s == h.keys(h.ENTER)]
    hooks = {
        0: resize_check("intro"),
        1: resize_check("menu"),
        3: resize_check("page 1 with an answer typed"),       # cursor visible at (11, 55)
        enters[4] + 1: resize_check("prompt after page 1"),
        len(steps) - 2: resize_check("roster screen"),
    }
    model = h.Model(zikapp, steps)
    with h.TmuxRun(zikapp, label=what) as run:
        status, _, _ = h.replay(run, model, steps, what, hooks=hooks)
        assert status == 0, "%s: exit status %d" % (what, status)
        h.check_restored(run, what)
        files = run.files()
        assert files == {"ZIK-APP.ART": a.example_file("Artist")}, "%s: files %r" % (what, files)


def test_resize_with_long_answer(zikapp):
    # A 300-key answer has written over the logo and the frame below its box; a redraw
    # after the resize must show those cells as they are, not as first drawn.
    what = "Distro run with a long answer and a resize"
    answers = list(a.EXAMPLE_ANSWERS["Distro"])
    answers[1] = "Q" * 300
    steps = a.whole_run("Distro", answers)
    hooks = {6: resize_check("page 1 after a 300-key answer")}
    model = h.Model(zikapp, steps)
    with h.TmuxRun(zikapp, label=what) as run:
        status, _, _ = h.replay(run, model, steps, what, hooks=hooks)
        assert status == 0, "%s: exit status %d" % (what, status)


def test_whole_run_at_80x24(zikapp):
    # The most common default size shows every screen whole: the run works as at 80 x 25.
    what = "Courier run at 80x24"
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    model = h.Model(zikapp, steps)
    with h.TmuxRun(zikapp, label=what, start_delay=0.3) as run:
        resize(run, *NEEDED)
        run.wait_started()
        status, _, _ = h.replay(run, model, steps, what)
        assert status == 0, "%s: exit status %d" % (what, status)
        h.check_restored(run, what)
        assert run.files() == {"ZIK-APP.CUR": a.example_file("Courier")}, what


def test_start_in_a_small_terminal(zikapp):
    # Started at 60 x 20, the program shows the notice; a key typed meanwhile does not end
    # the intro's prompt until the terminal has grown, and then it does.
    what = "started at 60x20"
    steps = [h.keys("x"), h.keys("Pix"), h.BREAK]
    model = h.Model(zikapp, [h.keys("x"), h.keys(h.ENTER), h.keys("Pix"), h.BREAK])
    with h.TmuxRun(zikapp, label=what, start_delay=0.3) as run:
        resize(run, *SMALL)
        run.wait_started()
        run.wait_screen(notice(*SMALL), what)
        run.send(steps[0])
        time.sleep(0.3)
        run.wait_screen(notice(*SMALL), what + ", a key typed")
        assert run.status() is None, what + ": the run ended"
        resize(run, h.COLUMNS, h.ROWS)
        run.wait_screen(model.screen_before(1), what + ", grown: the menu")
        run.send(h.keys(h.ENTER))
        run.wait_screen(model.screen_before(2), what + ", the first page")
        run.send(steps[1])
        run.wait_screen(model.screen_before(3), what + ", an answer typed")
        run.send(steps[2])
        assert run.wait_exit() == 0, what
        h.check_restored(run, what)


def test_break_in_a_small_terminal(zikapp):
    # The break key ends the run at once, also at the menu (where it otherwise waits for
    # one more key); the file stays as it stands.
    cases = [("Artist", "page", {"ZIK-APP.ART": b""}), ("Courier", "menu", {})]
    for kind, phase, files in cases:
        what = "break at 60x20 at the %s of %s" % (phase, kind)
        steps = steps_until(kind, phase)
        model = h.Model(zikapp, steps + [h.BREAK])
        with h.TmuxRun(zikapp, label=what) as run:
            h.play_until(run, model, steps, what)
            resize(run, *SMALL)
            run.wait_screen(notice(*SMALL), what + ", the notice")
            run.send(h.BREAK)
            assert run.wait_exit() == 0, what
            h.check_restored(run, what)
            assert run.files() == files, what


def beyond_the_screen(run, width, height):
    """The cells of a `width` x `height` pane outside its top-left 80 x 25 that a client
    attached now is not shown as the terminal's own blank, with what it shows instead."""
    view = client_view.ClientView(run.sock, width, height, h._Sgr(), h.Cell)
    try:
        time.sleep(0.5)  # tmux draws the whole pane to a client that attaches
        with view.lock:
            drawn = [(r + 1, c + 1, cell) for r, row in enumerate(view.cells)
                     for c, cell in enumerate(row) if r >= h.ROWS or c >= h.COLUMNS]
    finally:
        view.close()
    assert drawn, "the client showed nothing"
    return [(r, c, "nothing" if cell is None else cell.describe()) for r, c, cell in drawn
            if cell is None or cell.glyph != " " or not cell.plain]


def test_larger_terminal_shows_the_screen_top_left_and_leaves_the_rest(zikapp):
    # Erasing the screen or a row's end would reach past 80 x 25 in a larger terminal and
    # paint it in the program's colours; the cells beyond must stay the terminal's own.
    what = "Artist run in larger terminals"
    steps = a.whole_run("Artist", a.EXAMPLE_ANSWERS["Artist"])
    sizes = {0: (100, 40), 12: (120, 30), 22: (90, 45)}
    checked = []

    def check(size):
        def at(run, expected):
            run.wait_screen(expected, "%s, at %dx%d" % ((what,) + size),
                            rows=range(1, h.ROWS + 1), cols=range(1, h.COLUMNS + 1))
            wrong = beyond_the_screen(run, *size)
            assert not wrong, "%s, at %dx%d, drawn beyond the screen: %s" % (
                (what,) + size + (wrong[:5],))
            checked.append(size)
        return at

    def grow(size):
        return lambda run, expected: resize(run, *size)

    hooks = {}
    for step, size in sizes.items():
        hooks[step] = grow(size)
        hooks[step + 3] = check(size)
    model = h.Model(zikapp, steps)
    with h.TmuxRun(zikapp, label=what) as run:
        status, _, _ = h.replay(run, model, steps, what, hooks=hooks)
        assert status == 0, "%s: exit status %d" % (what, status)
        assert checked == list(sizes.values()), "%s: checked %r" % (what, checked)
        h.check_restored(run, what)
        assert run.files() == {"ZIK-APP.ART": a.example_file("Artist")}, what


if __name__ == "__main__":
    h.main(globals())
