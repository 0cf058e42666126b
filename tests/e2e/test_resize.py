"""Resizing the terminal during a run: at 60 x 20 the visible part shows the top-left of
the screen, nothing scrolled and no stray cells; back at 80 x 25 the whole screen is
exact again, and the run goes on as if nothing had happened."""

import harness as h
import appdata as a

SMALL = (60, 20)


def resize(run, width, height):
    run.tmux("resize-window", "-x", str(width), "-y", str(height))
    size = run.tmux("display-message", "-p", "#{pane_width}x#{pane_height}").strip()
    assert size == "%dx%d" % (width, height), "pane is %s after resizing to %dx%d" % (
        size, width, height)


def resize_check(what):
    def check(run, expected):
        width, height = SMALL
        resize(run, width, height)
        in_view = expected.cursor[0] <= height and expected.cursor[1] <= width
        if expected.visible and not in_view:
            shown = h.Screen(expected.rows, expected.cursor, expected.visible)
            cursor = False
        else:
            shown, cursor = expected, True
        run.wait_screen(shown, "%s, at %dx%d" % (what, width, height),
                        rows=range(1, height + 1), cols=range(1, width + 1), cursor=cursor)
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


def test_start_in_a_small_terminal(zikapp):
    # Started at 60 x 20, the program shows the top-left part of the intro; grown to
    # 80 x 25 it shows all of it, and the run goes on.
    what = "started at 60x20"
    steps = [h.keys("x"), h.keys(h.ENTER), h.keys("Pix"), h.BREAK]
    model = h.Model(zikapp, steps)
    with h.TmuxRun(zikapp, label=what, start_delay=0.3) as run:
        resize(run, *SMALL)
        run.wait_started()
        run.wait_screen(model.screen_before(0), what, rows=range(1, SMALL[1] + 1),
                        cols=range(1, SMALL[0] + 1))
        resize(run, h.COLUMNS, h.ROWS)
        status, _, _ = h.replay(run, model, steps, what)
        assert status == 0, "%s: exit status %d" % (what, status)
        h.check_restored(run, what)


if __name__ == "__main__":
    h.main(globals())
