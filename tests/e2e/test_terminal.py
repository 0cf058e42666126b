#!/usr/bin/env python3
"""The terminal layer on a real terminal: a demo program draws every CP437 code in every
attribute through the platform inside a private tmux server at 80 x 25; the cells, colours
and cursor that tmux holds are compared with the expected ones, for each colour mode, and
the terminal settings must be the same after the program as before it.

Usage: test_terminal.py PATH/TO/zikapp   (the demo is looked up beside it, in tests/)
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROWS, COLUMNS = 25, 80
PATIENCE = 5.0  # seconds to wait for a screen to appear

# The PC glyphs of codes 0x01-0x1F; 0x00 shows as a blank and 0x7F as a house.
LOW_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"

# ANSI colour 0-7 to PC colour; PC colours 0-15 as RGB.
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
PC_RGB = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
          0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def glyph(code):
    if code == 0:
        return " "
    if code < 0x20:
        return LOW_GLYPHS[code - 1]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode("cp437")


def first_screen():
    """The demo's first screen: cell i holds code i % 256 in attribute 37 i % 256."""
    cells = [[None] * COLUMNS for _ in range(ROWS)]
    for row in range(ROWS):
        for col in range(COLUMNS):
            i = row * COLUMNS + col
            cells[row][col] = (glyph(i % 256), i * 37 % 256)
    return cells, (32, 19, 1)  # cursor x, y (0-based), shown


def second_screen():
    cells, _ = first_screen()
    cells[0][0] = ("A", 0x1F)
    cells[11][39] = (cells[11][39][0], 0x4E)
    cells[12] = [(" ", 0x70)] * COLUMNS
    cells[24][79] = ("Z", 0xCE)
    return cells, (0, 24, 1)  # wrap-pending: shown at row 25, column 1


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None  # None: the terminal's default; ("i", n) or ("rgb", value)
        self.bg = None
        self.bold = False
        self.blink = False

    def apply(self, params):
        numbers = [int(p) if p else 0 for p in params.split(";")] if params else [0]
        k = 0
        while k < len(numbers):
            p = numbers[k]
            if p == 0:
                self.reset()
            elif p == 1:
                self.bold = True
            elif p == 22:
                self.bold = False
            elif p == 5:
                self.blink = True
            elif p == 25:
                self.blink = False
            elif 30 <= p <= 37:
                self.fg = ("i", p - 30)
            elif 90 <= p <= 97:
                self.fg = ("i", p - 90 + 8)
            elif p == 39:
                self.fg = None
            elif 40 <= p <= 47:
                self.bg = ("i", p - 40)
            elif 100 <= p <= 107:
                self.bg = ("i", p - 100 + 8)
            elif p == 49:
                self.bg = None
            elif p in (38, 48) and k + 1 < len(numbers):
                if numbers[k + 1] == 2 and k + 4 < len(numbers):
                    colour = ("rgb", (numbers[k + 2] << 16) | (numbers[k + 3] << 8) | numbers[k + 4])
                    k += 4
                elif numbers[k + 1] == 5 and k + 2 < len(numbers):
                    colour = ("i", numbers[k + 2])
                    k += 2
                else:
                    raise ValueError("malformed extended colour: " + params)
                if p == 38:
                    self.fg = colour
                else:
                    self.bg = colour
            else:
                raise ValueError("unexpected SGR %d in %r" % (p, params))
            k += 1

    def attribute(self, bold_is_bright):
        """The PC attribute shown, or a description of why there is none."""
        def pc(colour, bright):
            if colour is None:
                return None
            kind, value = colour
            if kind == "rgb":
                return PC_RGB.index(value) if value in PC_RGB else None
            if value < 8:
                return PC_OF_ANSI[value] + (8 if bright else 0)
            if value < 16:
                return PC_OF_ANSI[value - 8] + 8
            return None
        if self.bold and not bold_is_bright:
            return "bold"
        fg = pc(self.fg, self.bold)
        bg = pc(self.bg, False)
        if fg is None or bg is None or bg > 7:
            return "fg %r bg %r" % (self.fg, self.bg)
        return (0x80 if self.blink else 0) | (bg << 4) | fg


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_capture(text, bold_is_bright):
    """Rows of (glyph, attribute) from capture-pane -p -e -N; the pen carries across rows."""
    pen = Pen()
    rows = []
    for line in text.split("\n")[:ROWS]:
        cells = []
        pos = 0
        while pos < len(line):
            if line[pos] == "\x1b":
                match = SGR.match(line, pos)
                if not match:
                    raise ValueError("unexpected escape in capture: %r" % line[pos:pos + 12])
                pen.apply(match.group(1))
                pos = match.end()
                continue
            cells.append((line[pos], pen.attribute(bold_is_bright)))
            pos += 1
        rows.append(cells)
    return rows


def describe(cell):
    if cell is None:
        return "nothing"
    text, attr = cell
    shown = "0x%02X" % attr if isinstance(attr, int) else attr
    return "%r (U+%04X) in %s" % (text, ord(text), shown)


def differences(expected, actual, limit=10):
    out = []
    for row in range(ROWS):
        got_row = actual[row] if row < len(actual) else []
        for col in range(COLUMNS):
            want = expected[row][col]
            got = got_row[col] if col < len(got_row) else None
            if got != want:
                out.append("  row %d col %d: expected %s, got %s"
                           % (row + 1, col + 1, describe(want), describe(got)))
        if len(got_row) > COLUMNS:
            out.append("  row %d: %d cells, more than %d" % (row + 1, len(got_row), COLUMNS))
    if len(out) > limit:
        out = out[:limit] + ["  ... and %d more differences" % (len(out) - limit)]
    return out


class Tmux:
    def __init__(self, directory):
        self.socket = os.path.join(directory, "sock")
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)

    def run(self, *args):
        result = subprocess.run(["tmux", "-u", "-f", "/dev/null", "-S", self.socket] + list(args),
                                env=self.env, capture_output=True, timeout=20)
        if result.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def capture(self):
        return self.run("capture-pane", "-p", "-e", "-N")

    def cursor(self):
        x, y, flag = self.run("display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x), int(y), int(flag)

    def kill(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env,
                       capture_output=True, timeout=20)


def wait_for_screen(tmux, expected, bold_is_bright):
    """Polls the pane until it shows `expected` (cells and cursor); returns the differences."""
    cells, cursor = expected
    deadline = time.monotonic() + PATIENCE
    while True:
        problems = []
        try:
            problems = differences(cells, parse_capture(tmux.capture(), bold_is_bright))
        except ValueError as error:
            problems = ["  " + str(error)]
        shown = tmux.cursor()
        if shown != cursor:
            problems.append("  cursor (x y shown) %s, expected %s" % (shown, cursor))
        if not problems or time.monotonic() > deadline:
            return problems
        time.sleep(0.1)


def wait_for_file(path):
    deadline = time.monotonic() + PATIENCE
    while not os.path.exists(path) or os.path.getsize(path) == 0:
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)
    time.sleep(0.05)
    with open(path) as f:
        return f.read().strip()


def run_mode(demo, name, environment, bold_is_bright):
    """Runs the demo once in a private tmux server; returns the failures found."""
    failures = []
    directory = tempfile.mkdtemp(prefix="zik-terminal-")
    tmux = Tmux(directory)
    path = lambda leaf: os.path.join(directory, leaf)
    # The wrapper waits until the pane has its final size, records the settings around the
    # run and stays alive, so that the last screen and the cursor can be read afterwards.
    wrapper = ("while [ ! -e {go} ]; do sleep 0.05; done; stty -g > {before}; "
               "env {env} {demo}; echo $? > {status}; stty -g > {after}; exec sleep 600").format(
        go=path("go"), before=path("before"), after=path("after"), status=path("status"),
        env=environment, demo=demo)
    try:
        tmux.run("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "sh", "-c", wrapper)
        tmux.run("set", "-g", "window-size", "manual")
        tmux.run("set", "-g", "status", "off")
        size = tmux.run("display-message", "-p", "#{pane_width}x#{pane_height}").strip()
        if size != "%dx%d" % (COLUMNS, ROWS):
            return ["pane is %s, not %dx%d" % (size, COLUMNS, ROWS)]
        tmux.run("pipe-pane", "-O", "cat >> %s" % path("bytes"))
        open(path("go"), "w").close()

        for label, expected in (("first screen", first_screen()), ("after one key", second_screen())):
            if label != "first screen":
                tmux.run("send-keys", "-H", "61")
            problems = wait_for_screen(tmux, expected, bold_is_bright)
            if problems:
                failures.append("%s: %s differs:\n%s" % (name, label, "\n".join(problems)))

        tmux.run("send-keys", "-H", "62")
        status = wait_for_file(path("status"))
        after = wait_for_file(path("after"))
        before = wait_for_file(path("before"))
        if status != "0":
            failures.append("%s: exit status %r, expected '0'" % (name, status))
        if before is None or after != before:
            failures.append("%s: stty -g before %r, after %r" % (name, before, after))
        problems = wait_for_screen(tmux, second_screen(), bold_is_bright)
        if problems:
            failures.append("%s: the last screen did not stay:\n%s" % (name, "\n".join(problems)))

        time.sleep(0.2)
        with open(path("bytes"), "rb") as f:
            written = f.read()
        erases = re.findall(rb"\x1b\[[0-9;]*[JKX]", written)
        if erases != [b"\x1b[2J"]:
            failures.append("%s: erase sequences %r, expected one ESC[2J" % (name, erases))
        if not written.endswith(b"\x1b[?7h\x1b[?25h"):
            failures.append("%s: output ends %r, not with auto-wrap on and the cursor shown"
                            % (name, written[-40:]))
    except (RuntimeError, subprocess.TimeoutExpired, OSError) as error:
        failures.append("%s: %s" % (name, error))
    finally:
        tmux.kill()
        shutil.rmtree(directory, ignore_errors=True)
    return failures


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    demo = os.environ.get("ZIK_SCREEN_DEMO") or os.path.join(
        os.path.dirname(os.path.abspath(sys.argv[1])), "tests", "zik_screen_demo")
    if not os.access(demo, os.X_OK):
        print("FAIL: the demo program %s is missing (build the zik_screen_demo target)" % demo)
        return 1
    modes = [
        ("16 colours", "-u COLORTERM", False),
        ("truecolor", "COLORTERM=truecolor", False),
        ("linux console", "-u COLORTERM TERM=linux", True),
    ]
    failures = []
    for name, environment, bold_is_bright in modes:
        failures += run_mode(demo, name, environment, bold_is_bright)
    if failures:
        print("FAIL\n" + "\n".join(failures))
        return 1
    print("ok: %d colour modes, screens, cursor and terminal settings as expected" % len(modes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
