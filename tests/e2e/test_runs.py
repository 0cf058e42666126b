"""Whole runs of the three applications in a real terminal, from the intro to the end:
the screen at every key wait against the model, a few screens against what the user
must see whatever the model says, the file byte for byte, the exit status and the
terminal handed back."""

import harness as h
import appdata as a


def expect_text(screen, row, first, text, what):
    seen = screen.shown(row, first, first + len(text) - 1)
    assert seen == text, "%s: row %d from column %d reads %r, expected %r" % (
        what, row, first, seen, text)


def expect_colours(screen, row, first, last, fg, bg, blink, what):
    for col in range(first, last + 1):
        cell = screen.cell(row, col)
        if (cell.fg, cell.bg, cell.blink) != (fg, bg, blink):
            raise AssertionError("%s: row %d col %d is %s, expected %s/%s%s" % (
                what, row, col, cell.describe(), fg, bg, " blink" if blink else ""))


def expect_prompt(screen, row, col, what):
    expect_text(screen, row, col, ".∙°lick·a·key°∙.", what)
    # offset: (fg, blink)
    colours = {0: (15, True), 1: (9, True), 2: (1, True), 3: (8, False), 7: (15, True),
               8: (8, False), 9: (15, True), 10: (8, False), 13: (1, True), 14: (9, True),
               15: (15, True)}
    for offset, (fg, blink) in colours.items():
        expect_colours(screen, row, col + offset, col + offset, fg, 0, blink, what + " prompt")


def whole_run(zikapp, kind, prompt_keys, files=None, spot_checks=None, term=None):
    steps = a.whole_run(kind, a.EXAMPLE_ANSWERS[kind], prompt_keys)
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "the model took %d of %d steps" % (
        model.steps_taken, len(steps))
    with h.TmuxRun(zikapp, files=files, label=kind + (" TERM=" + term if term else ""),
                   term=term, see_erased=True) as run:
        status, final, seen = h.replay(run, model, steps, kind + " run")
        assert status == 0, "%s run: exit status %d" % (kind, status)
        assert model.status == 0, "%s run: the model's exit status is %d" % (kind, model.status)
        h.check_restored(run, kind + " run")
        probe = run.probe_after_exit()
        assert probe.plain, "%s run: text written after the program ends is shown as %s, " \
            "not in the terminal's default colours" % (kind, probe.describe())
        expected = a.example_file(kind)
        got = run.files()
        assert set(got) == {a.FILE_NAMES[kind]}, "%s run: files %s" % (kind, sorted(got))
        data = got[a.FILE_NAMES[kind]]
        assert data == expected, "%s run: file differs from the worked example\n  got      %r\n" \
            "  expected %r" % (kind, data, expected)
        assert model.files == got, "%s run: the model wrote %r" % (kind, model.files)
        if spot_checks:
            spot_checks(seen, final)


def artist_spots(seen, final):
    intro, menu, page1, pixel = seen[0], seen[1], seen[2], seen[3]
    expect_text(intro, 12, 48, "little·comment·here.·∙·Don't", "intro")
    expect_prompt(intro, 22, 53, "intro")
    assert not intro.visible, "intro: the cursor is visible"
    expect_text(menu, 9, 50, "· Application·Generator ·", "menu")
    expect_text(menu, 14, 57, "·A·rtist···", "menu")
    expect_colours(menu, 14, 57, 67, 0, 1, False, "menu highlighted Artist")
    expect_text(menu, 16, 57, "·C·ourier··", "menu")
    expect_colours(menu, 16, 57, 57, 15, 0, False, "menu Courier")
    expect_colours(menu, 16, 60, 64, 8, 0, False, "menu Courier")
    expect_text(page1, 9, 57, "· Artist ·", "Artist page 1 title")
    expect_colours(page1, 9, 59, 59, 7, 0, False, "Artist page 1 title")
    expect_colours(page1, 9, 64, 64, 1, 0, False, "Artist page 1 title")
    expect_text(page1, 10, 51, "-Handle-", "Artist page 1")
    expect_text(page1, 11, 49, "[" + "·" * 24 + "]", "Artist page 1 box")
    expect_colours(page1, 11, 49, 49, 7, 0, False, "box [")
    expect_colours(page1, 11, 50, 73, 8, 0, False, "box dots")
    expect_colours(page1, 11, 74, 74, 1, 0, False, "box ]")
    assert page1.visible and page1.cursor == (11, 50), \
        "Artist page 1: cursor %s visible=%s, expected visible at (11, 50)" % (
            page1.cursor, page1.visible)
    expect_text(pixel, 11, 50, "Pixel" + "·" * 19 + "]", "typed answer")
    expect_colours(pixel, 11, 50, 54, 15, 0, False, "typed answer")
    assert pixel.cursor == (11, 55), "typed answer: cursor at %s" % (pixel.cursor,)
    credits = seen[-1]
    expect_text(credits, 11, 6, "greets·to·anyone·that·we·know·that·knows·we·dont·wanna·kill·them",
                "credits greeting")
    expect_colours(credits, 11, 6, 11, 15, 0, False, "credits greets")
    expect_colours(credits, 11, 12, 12, 8, 0, False, "credits greeting dot")
    for screen, what in ((credits, "credits"), (final, "final screen")):
        expect_prompt(screen, 13, 29, what)
    assert final.visible and final.cursor == (14, 1), \
        "final screen: cursor %s visible=%s, expected visible at (14, 1)" % (
            final.cursor, final.visible)


def courier_spots(seen, final):
    page1 = seen[3]  # intro key, Down, Enter
    expect_text(page1, 9, 56, "· Courier ·", "Courier page 1 title")
    expect_colours(page1, 9, 56, 56, 15, 0, False, "Courier title dot")
    expect_text(seen[2], 16, 57, "·C·ourier··", "menu after Down")
    expect_colours(seen[2], 16, 57, 67, 0, 1, False, "menu highlighted Courier")
    expect_text(final, 11, 6, "greets·to·anyone", "final screen")


def distro_spots(seen, final):
    # The completion page is on display before the key of its prompt, four steps from the end.
    done = seen[-4]
    expect_text(done, 9, 57, "· Distro ·", "Distro completion page")
    expect_text(done, 14, 50, "It directly to a member.", "Distro completion page")
    expect_prompt(done, 22, 53, "Distro completion page")


def test_artist(zikapp):
    # Prompt keys of every kind: Enter at the intro must not choose, an extended key and a
    # lone Esc end a prompt without leaving anything for the next read.
    whole_run(zikapp, "Artist", [h.ENTER, b"x", h.RIGHT, h.ESC, b"\x1bOP", b"\x1b[1~", b"k", b" "],
              spot_checks=artist_spots)


def test_courier(zikapp):
    # An arrow at the intro prompt does not move the highlight.
    whole_run(zikapp, "Courier", [h.DOWN, h.UP, b"\x1b[6~", b"1", b"2", b"3", b"4"],
              spot_checks=courier_spots)


def test_distro_replaces_old_file(zikapp):
    old = b"old contents " * 100
    whole_run(zikapp, "Distro", [b"a", b"b", b"c", b"d", b"e", b"f", b"g", b"h"],
              files={"ZIK-APP.DIS": old}, spot_checks=distro_spots)


def test_distro_on_linux_console(zikapp):
    # The Linux console shows bold as bright: the program's other colour rendering,
    # read back here with bold and one of the eight colours as the bright colour.
    whole_run(zikapp, "Distro", [], term="linux", spot_checks=distro_spots)


if __name__ == "__main__":
    h.main(globals())
