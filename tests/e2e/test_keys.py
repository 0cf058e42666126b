"""Line entry through a real terminal: editing keys, control characters that a terminal's
line discipline would otherwise take (Ctrl+C, Ctrl+Z, Ctrl+S, Ctrl+Q, Ctrl+V, ...),
UTF-8 letters, extended keys, a 300-key answer running over the screen, and answers
cut from the typed line. Screens against the model, the file against what the keys
must give."""

import harness as h
import appdata as a

CONTROLS = b"\x01\x03\x04\x0f\x11\x12\x13\x15\x16\x17\x1a"
LONG = bytes(0x21 + (i * 7) % 94 for i in range(300)).replace(b",", b"+").replace(b'"', b"'")

# (steps typed into the field before its Enter, the answer it must give)
FIELDS = [
    ([h.keys("Samxx"), h.keys(h.BACKSPACE), h.keys(h.LEFT), h.keys("ple")], b"Sample"),
    ([h.keys("Doe, Jane")], b"Doe"),
    ([h.keys("garbage")] + h.esc() + [h.keys("01/02/75")], b"01/02/75"),
    ([h.keys(b"a" + CONTROLS + b"b")], b"a" + CONTROLS + b"b"),
    ([h.keys("Café £5 über")], "Café £5 über".encode("cp437")),
    ([h.keys("55"), h.keys(h.RIGHT), h.keys("5"), h.keys(b"\x1bOP"), h.keys(b"\x1b[3~")],
     b"55\x005\x00\x00"),
    ([h.keys(LONG)], LONG[:255]),
    ([h.keys('  "a, b" c')], b"a, b"),
]


def line_entry_steps():
    steps = [h.keys("x"), h.keys(h.DOWN), h.keys(h.ENTER)]
    for i, (typed, _) in enumerate(FIELDS):
        steps += typed + [h.keys(h.ENTER)]
        if i == 3:
            steps.append(h.keys("x"))  # the prompt after page 1
    return steps + [h.keys("x")] * 5  # after page 2, completion page, exit screens


def check_line_entry(what, run, model, steps, seen):
    expected = a.header("Courier") + b"".join(
        label.encode("cp437") + value + b"\r\n"
        for label, (_, value) in zip(a.LABEL_FIELDS["Courier"], FIELDS))
    files = run.files()
    got = files.get("ZIK-APP.CUR")
    assert got == expected, "%s: file differs\n  got      %r\n  expected %r" % (
        what, got, expected)
    assert model.files == files, "%s: the model wrote %r" % (what, model.files)
    # The 300-key answer ran from (15, 50) over the rest of row 15 and rows 16 to 17 into
    # row 18: the 255th key stands at (18, 64).
    long_index = next(i for i, s in enumerate(steps) if s == h.keys(LONG))
    after = seen[long_index + 1]
    echo = LONG[:255].decode("ascii")
    assert after.text(15, 50, 80) == echo[:31], "long answer row 15: %r" % after.text(15, 50)
    assert after.text(16) == echo[31:111], "long answer row 16: %r" % after.text(16)
    assert after.text(18, 1, 64) == echo[191:255], "long answer row 18: %r" % after.text(18)
    assert after.cursor == (18, 65), "long answer: cursor at %s" % (after.cursor,)


# Keys that arrive in one burst: after a move the menu drops the key already waiting, so
# Down Down moves by one item and Down Enter moves without choosing.
MENU_BURST = [h.keys("x"), h.keys(h.DOWN + h.DOWN), h.keys(h.DOWN + h.ENTER), h.keys(h.UP),
              h.keys(h.ENTER), h.BREAK]


def check_menu_burst(what, run, model, steps, seen):
    for step, row, kind in ((2, 16, "Courier"), (3, 18, "Distro"), (4, 16, "Courier")):
        cells = [seen[step].cell(row, col) for col in range(57, 68)]
        assert all((c.fg, c.bg) == (0, 1) for c in cells), \
            "%s: before step %d, %s (row %d) is not highlighted" % (what, step, kind, row)
    assert run.files() == {"ZIK-APP.CUR": b""}, "%s: files %r" % (what, run.files())


# The numeric keypad in tmux: Enter chooses at the menu and ends an answer, digits are
# typed as digits. tmux passes keypad Enter on as LF (Ctrl+J at a terminal) unless the
# program has turned application keypad mode on; then it sends ESC O M, and ESC O p..y
# for the digits.
KP = {d: h.tmux_key("KP" + d, b"\x1bO" + bytes([ord("p") + int(d)])) for d in "0123456789"}
KP_ENTER = h.tmux_key("KPEnter", b"\x1bOM")
KEYPAD = [h.keys("x"), KP_ENTER, h.keys("Pixel"), KP_ENTER, h.keys("Ann"), KP_ENTER,
          KP["0"], KP["1"], h.tmux_key("KP/", b"\x1bOo"), KP["7"], KP["5"], KP_ENTER,
          KP["5"], KP["5"], h.tmux_key("KP-", b"\x1bOm"), KP["9"], KP_ENTER, h.BREAK]


def check_keypad(what, run, model, steps, seen):
    # The birth date and the phone number went in as typed on the keypad.
    last = seen[-1]
    assert last.text(15, 50, 54) == "01/75" and last.text(17, 50, 53) == "55-9", \
        "%s: the page reads %r / %r" % (what, last.text(15), last.text(17))


# (test name, what the run is, the steps typed, what is checked after the run)
REPLAYED = [
    ("line_entry", "Courier run with edited answers", line_entry_steps(), check_line_entry),
    ("menu_keys_typed_together", "menu keys in one burst", MENU_BURST, check_menu_burst),
    ("keypad", "keypad in tmux", KEYPAD, check_keypad),
]


def replayed_run(zikapp, what, steps, check):
    """Every step against the model's screen; the run ends with 0 and hands the terminal
    back; then the case's own checks."""
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "%s: the model took %d of %d steps" % (
        what, model.steps_taken, len(steps))
    with h.TmuxRun(zikapp, label=what) as run:
        status, _, seen = h.replay(run, model, steps, what)
        assert status == 0, "%s: exit status %d" % (what, status)
        h.check_restored(run, what)
        check(what, run, model, steps, seen)


def replayed_test(case):
    _, what, steps, check = case
    return lambda zikapp: replayed_run(zikapp, what, steps, check)


for case in REPLAYED:
    globals()["test_" + case[0]] = replayed_test(case)


def test_keys_typed_before_start(zikapp):
    # A key typed while the program is still starting stays queued: it ends the intro
    # prompt as soon as the prompt waits.
    what = "key typed before the start"
    steps = [h.keys("x"), h.keys(h.DOWN), h.keys(h.ENTER), h.BREAK]
    model = h.Model(zikapp, steps)
    with h.TmuxRun(zikapp, label=what, start_delay=0.5) as run:
        run.send(steps[0])
        run.wait_started()
        for i in range(1, len(steps)):
            run.wait_screen(model.screen_before(i), "%s, before step %d" % (what, i))
            run.send(steps[i])
        assert run.wait_exit() == 0, what + ": exit status"
        run.wait_screen(model.final_shown(), what + ", final screen")
        h.check_restored(run, what)
        assert run.files() == {"ZIK-APP.CUR": b""}, "%s: files %r" % (what, run.files())


if __name__ == "__main__":
    h.main(globals())
