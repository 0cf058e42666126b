"""A whole Artist run of the program (the worked example's answers) inside one engine,
compared at every key wait with the in-process model (zik_model_dump).

Pipe engines: the engine's cells are read and compared as tests/e2e compares tmux's
(a blank by its background only; bold and other renditions a PC does not have count as
wrong). X engines: the window is photographed at each wait, a few times over a blink
cycle; after the run the same window is shown, for each of those waits, a reference
stream that paints the model's screen with the plainest sequences (one CUP and one SGR
per cell, explicit colours as the program sent them (16 or 24-bit), nothing erased or
repeated, no blink on a blank), and photographed the same way. A cell is wrong when the set of looks it showed over the
shots differs between the two."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import appdata as a  # noqa: E402
import harness as h  # noqa: E402

PC_RGB = h.VGA_RGB
QUIET = 0.12           # seconds without output that end a key's screen


# ---------------------------------------------------------------------------
# Cells read from a pipe engine

def pc_colour(value, default):
    if value == "d":
        return default, None
    kind, _, v = value.partition(":")
    if kind == "i":
        n = int(v)
        if n < 16:
            return h.ANSI_TO_PC[n % 8] + (8 if n >= 8 else 0), n
        return "colour %d of 256" % n, n
    rgb = tuple(int(v[i:i + 2], 16) for i in (0, 2, 4))
    if rgb in PC_RGB:
        return PC_RGB.index(rgb), None
    return "#" + v, None


def screen_of_dump(dump, bold_brightens):
    """A harness Screen of a driver's dump. Bold is always a rendition of its own (both
    engines draw it in a heavier face); where the engine also brightens it
    (`bold_brightens`, xterm.js), a normal palette colour shows bright."""
    rows = []
    for line in dump["rows"]:
        cells = []
        for glyph, fg, bg, attrs in line:
            fgc, index = pc_colour(fg, 7)
            bgc, _ = pc_colour(bg, 0)
            extra = []
            if "b" in attrs:
                extra.append("bold")
                if bold_brightens and index is not None and index < 8:
                    fgc += 8
            if "r" in attrs:
                fgc, bgc = bgc, fgc
            if "c" in attrs:
                glyph = " "
            for letter, name in (("u", "underline"), ("i", "italic"), ("s", "strike"),
                                 ("f", "dim")):
                if letter in attrs:
                    extra.append(name)
            cells.append(h.Cell(glyph or " ", fgc, bgc, "k" in attrs, extra=" ".join(extra)))
        rows.append(cells)
    return h.Screen(rows, tuple(dump["cursor"]), bool(dump["visible"]))


def blink_blanks(dump):
    """Blank cells that carry blink: shown by some engines as a bright background."""
    return sum(1 for line in dump["rows"] for glyph, _, _, attrs in line
               if glyph in h.BLANKS and "k" in attrs)


# ---------------------------------------------------------------------------
# The reference stream for X engines

def sgr_of(pc, background, truecolor):
    if truecolor:
        r, g, b = PC_RGB[pc]
        return "%d;2;%d;%d;%d" % (48 if background else 38, r, g, b)
    ansi = h.ANSI_TO_PC.index(pc % 8)
    if background:
        return str((100 if pc >= 8 else 40) + ansi)
    return str((90 if pc >= 8 else 30) + ansi)


def shows_ink(cell):
    return cell.glyph not in h.BLANKS and cell.fg != cell.bg


def reference_stream(screen, truecolor):
    """The model's screen, one CUP and SGR per cell: blanks (and glyphs in their own
    background's colour) as spaces in the background, blink only where a glyph shows."""
    out = ["\x1b[?25l\x1b[0m"]
    for r, line in enumerate(screen.rows, start=1):
        for c, cell in enumerate(line, start=1):
            ink = shows_ink(cell)
            sgr = "0;%s;%s" % (sgr_of(cell.fg, False, truecolor), sgr_of(cell.bg, True, truecolor))
            if ink and cell.blink:
                sgr += ";5"
            out.append("\x1b[%d;%dH\x1b[%sm%s" % (r, c, sgr, cell.glyph if ink else " "))
    out.append("\x1b[0m\x1b[%d;%dH%s" % (screen.cursor[0], screen.cursor[1],
                                         "\x1b[?25h" if screen.visible else "\x1b[?25l"))
    return "".join(out).encode("utf-8")


# ---------------------------------------------------------------------------
# The run

class Capture:
    """What one engine showed at one wait."""

    def __init__(self, step, what, expected):
        self.step, self.what, self.expected = step, what, expected
        self.looks = None      # X: per cell, the set of looks over the shots
        self.seen = None       # pipe: the Screen read
        self.blink_blanks = 0
        self.wrong = []        # (row, col, why)
        self.shots = None      # X, with shots_dir: the last shot


def blinking(screen):
    return any(c.blink and shows_ink(c) for line in screen.rows for c in line)


def looks(session, screen, keep=None):
    """Each cell's looks over a few shots: over more than a blink cycle (1.3 s) where a
    glyph blinks, else two. `keep` (a list) gets the last shot."""
    n, interval = (7, 0.22) if blinking(screen) else (2, 0.2)
    sets = [[set() for _ in range(h.COLUMNS)] for _ in range(h.ROWS)]
    session.settled_shot(timeout=1.0)
    for i in range(n):
        if i:
            time.sleep(interval)
        shot = session.display.shoot()
        if keep is not None and i == n - 1:
            keep.append(shot)
        grid = session.cells(shot, margin=(2, 1))
        for r in range(h.ROWS):
            for c in range(h.COLUMNS):
                sets[r][c].add(hash(grid[r][c]))
    return sets


def wait_quiet(session, since, timeout=8.0):
    """Until the program has written nothing for QUIET seconds (and QUIET has passed
    since `since`), or has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        state = session.child()
        if not state["running"]:
            return state
        if state["quiet"] >= QUIET and time.monotonic() - since >= QUIET:
            return state
        time.sleep(0.02)
    return session.child()


def describe(step):
    return h.describe_step(step)


def save_png(shot, geometry, path):
    """A shot's cells as a PNG (with ImageMagick's convert), for a person to look at."""
    x, y = geometry.x, geometry.y
    w, h_ = geometry.w * h.COLUMNS, geometry.h * h.ROWS
    rows = []
    for dy in range(h_):
        row = shot.row_bytes(x, y + dy, w)
        rows.append(bytes(row[i + k] for i in range(0, len(row), shot.size) for k in (2, 1, 0)))
    ppm = b"P6 %d %d 255\n" % (w, h_) + b"".join(rows)
    if shutil.which("convert"):
        subprocess.run(["convert", "ppm:-", path], input=ppm, check=False)
    else:
        with open(path[:-4] + ".ppm", "wb") as f:
            f.write(ppm)


# X key codes of the keypad (Num Lock on), and the space bar.
KEYPAD_CODES = {"0": "90", "1": "87", "2": "88", "3": "89", "4": "83", "5": "84", "6": "85",
                "7": "79", "8": "80", "9": "81", "/": "106", "*": "63", "-": "82", "+": "86",
                ".": "91", "\r": "104", " ": "65"}


def keypad_codes(data):
    """The key codes that type `data` on the keypad, or None when it has other keys."""
    text = data.decode("latin-1")
    if not text or any(ch not in KEYPAD_CODES for ch in text) or text == " ":
        return None
    return [KEYPAD_CODES[ch] for ch in text]


def artist_run(session, zikapp, term=None, truecolor=None, log=print, shots_dir=None,
               keypad=False):
    """Runs the Artist example in `session`; returns a result dict. `shots_dir`: where
    the real and reference shots of each wait with wrong cells are saved (X engines).
    `keypad` (X engines): every Enter, and the answers made of digits, / and blanks, are
    pressed on the keypad through the window (Num Lock on) instead of typed by the agent."""
    steps = a.whole_run("Artist", a.EXAMPLE_ANSWERS["Artist"])
    model = h.Model(zikapp, steps)
    if model.steps_taken != len(steps):
        raise RuntimeError("the model took %d of %d steps" % (model.steps_taken, len(steps)))
    cwd = tempfile.mkdtemp(prefix="zik-engine-run-")
    pixels = session.engine.kind == "x"
    seen = session.engine.kind == "pipe" or session.engine.visible  # else only the bytes
    env = {"LC_ALL": "C.UTF-8"}
    if term:
        env["TERM"] = term
    session.answers()
    if keypad:
        session.display.focus()
        session.display.numlock(True)
    session.spawn([os.path.abspath(zikapp)], env, cwd)
    captures = []
    previous = None
    since = time.monotonic()
    try:
        for i, step in enumerate(steps):
            expected = model.screen_before(i)
            wait_quiet(session, since)
            if expected is not None and step != h.PAUSE and expected is not previous:
                cap = Capture(i, "before step %d %s" % (i, describe(step)), expected)
                if seen and pixels:
                    cap.shots = []
                    cap.looks = looks(session, expected, cap.shots if shots_dir else None)
                elif seen:
                    dump = session.screen()
                    cap.seen = screen_of_dump(dump, session.engine.name == "xtermjs")
                    cap.blink_blanks = blink_blanks(dump)
                captures.append(cap)
            previous = expected
            codes = keypad_codes(step[1]) if keypad and step[0] == "keys" else None
            if codes:
                session.display.key(*codes)
            elif step[0] == "keys":
                session.inject(step[1])
            elif step == h.PAUSE:
                time.sleep(h.ESC_PAUSE)
            else:
                raise ValueError(step)
            since = time.monotonic()
        deadline = time.monotonic() + 10
        while session.child()["running"] and time.monotonic() < deadline:
            time.sleep(0.05)
        state = session.child()
        wait_quiet(session, since)
        final = Capture(len(steps), "the last screen after the end", model.final_shown())
        if seen and pixels:
            final.shots = []
            final.looks = looks(session, final.expected, final.shots if shots_dir else None)
        elif seen:
            dump = session.screen()
            final.seen = screen_of_dump(dump, session.engine.name == "xtermjs")
            final.blink_blanks = blink_blanks(dump)
        captures.append(final)
        output = session.program_output()
        answers = b"".join(d for _, d in session.answers())
        # The file the answers make, against the worked example: what was typed, as the
        # program read it, whether or not the screens could be seen.
        path = os.path.join(cwd, a.FILE_NAMES["Artist"])
        written = open(path, "rb").read() if os.path.exists(path) else None
        file_ok = written == a.example_file("Artist")
    finally:
        shutil.rmtree(cwd, ignore_errors=True)
    if not seen:
        captures = []
    elif pixels:
        if truecolor is None:
            # The reference takes the colours the way the program sent them, so that the
            # engine's palette (a fact of its own, see probe.palette) is not counted here.
            truecolor = b"38;2;" in output or b"48;2;" in output
        for cap in captures:
            session.write(reference_stream(cap.expected, truecolor))
            ref_shots = []
            ref = looks(session, cap.expected, ref_shots if shots_dir else None)
            cursor = cap.expected.cursor if cap.expected.visible else None
            for r in range(h.ROWS):
                for c in range(h.COLUMNS):
                    # The cursor's own cell is left out: engines blink their cursors at
                    # their own pace and draw it in the cell's foreground, which a blank
                    # does not have on a PC. A cursor elsewhere still shows in that cell.
                    if (r + 1, c + 1) == cursor:
                        continue
                    if ref[r][c] != cap.looks[r][c]:
                        cap.wrong.append((r + 1, c + 1, "pixels"))
            if shots_dir and cap.wrong:
                os.makedirs(shots_dir, exist_ok=True)
                base = os.path.join(shots_dir, "step%02d" % cap.step)
                save_png(cap.shots[-1], session.geometry, base + "-seen.png")
                save_png(ref_shots[-1], session.geometry, base + "-reference.png")
            cap.shots = None
        session.write(b"\x1b[0m\x1b[H\x1b[2J\x1b[?25h")
    else:
        for cap in captures:
            for r in range(1, h.ROWS + 1):
                for c in range(1, h.COLUMNS + 1):
                    why = h.cell_mismatch(cap.expected.cell(r, c), cap.seen.cell(r, c))
                    if why:
                        cap.wrong.append((r, c, why))
            if cap.expected.visible != cap.seen.visible or (
                    cap.expected.visible and cap.expected.cursor != cap.seen.cursor):
                cap.wrong.append((0, 0, "cursor %s%s, expected %s%s" % (
                    cap.seen.cursor, "" if cap.seen.visible else " hidden",
                    cap.expected.cursor, "" if cap.expected.visible else " hidden")))
    return {"status": state["status"], "captures": captures, "output": output,
            "file_ok": file_ok, "file": written,
            "answers": answers, "term": term or session.hello["env"].get("TERM"),
            "truecolor_reference": truecolor if pixels else None}


def report(result, log=print, detail=5):
    """Prints the run's waits with their wrong cells; returns the total of wrong cells."""
    total = 0
    for cap in result["captures"]:
        n = len(cap.wrong)
        total += n
        extra = " (%d blanks carry blink)" % cap.blink_blanks if cap.blink_blanks else ""
        log("    %-44s %4d wrong%s" % (cap.what[:44], n, extra))
        for r, c, why in cap.wrong[:detail]:
            if r:
                log("        row %2d col %2d (%s): model %s%s" % (
                    r, c, why, cap.expected.cell(r, c).describe(),
                    ", seen " + cap.seen.cell(r, c).describe() if cap.seen else ""))
            else:
                log("        " + why)
    return total
