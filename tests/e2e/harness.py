"""Drives the real zikapp binary in a private tmux server and compares what the
terminal shows with the screens of the in-process model (zik_model_dump).

A test file calls main(globals()): every function named test_* is run with the
path of the binary; failures are printed with the row, column, expected and seen
cell, and the process exits non-zero.
"""

import json
import os
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import unicodedata

import client_view

ROWS, COLUMNS = 25, 80
SCREEN_TIMEOUT = 5.0  # seconds to wait for an expected screen
ESC_PAUSE = 0.15      # longer than the program's lone-Esc timeout

# ---------------------------------------------------------------------------
# Keys and scripts

ENTER = b"\r"
ESC = b"\x1b"
BACKSPACE = b"\x7f"
UP = b"\x1b[A"
DOWN = b"\x1b[B"
RIGHT = b"\x1b[C"
LEFT = b"\x1b[D"
BREAK_BYTE = b"\x1c"  # Ctrl+\


def keys(data):
    """One step: bytes that arrive together."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    return ("keys", bytes(data))


def tmux_key(name, data):
    """One step: a key tmux names (KPEnter, KP1, ...) pressed in the pane; `data` is what
    the program gets for it, for the model."""
    return ("tmux_key", name, bytes(data))


PAUSE = ("pause",)
BREAK = ("break",)   # the break key (Ctrl+\ in the terminal)
TERM = ("term",)     # SIGTERM to the program
HUP = ("hup",)       # SIGHUP to the program (the model sees a request to end)
INT = ("int",)       # SIGINT to the program


def esc():
    """A lone Esc, left alone long enough to stand for itself."""
    return [keys(ESC), PAUSE]


def answer(text):
    """Typing an answer and then Enter, as two steps (the echo is checked in between)."""
    steps = []
    if text:
        steps.append(keys(text))
    steps.append(keys(ENTER))
    return steps


def needs_pause(step):
    """True when a step leaves an escape sequence open that a following key could complete."""
    if step[0] != "keys":
        return False
    data = step[1]
    i = data.rfind(b"\x1b")
    if i < 0:
        return False
    tail = data[i + 1:]
    if not tail:
        return True
    if tail[:1] in (b"[", b"O"):
        # A CSI or SS3 sequence is open until its final byte; an X10 mouse report
        # (ESC [ M) until its three bytes, the Linux console's ESC [ [ until its letter.
        body = tail[1:]
        if tail[:1] == b"[" and body[:1] == b"M":
            return len(body) < 4
        if tail[:1] == b"[" and body[:1] == b"[":
            return len(body) < 2
        return not any(0x40 <= b <= 0x7E for b in body)
    return False


def script_line(step):
    kind = step[0]
    if kind == "keys":
        return step[1].hex()
    if kind == "tmux_key":
        return step[2].hex()
    if kind == "pause":
        return "pause"
    if kind == "break":
        return "break"
    if kind in ("term", "hup", "int"):
        return "term"
    raise ValueError(step)


# ---------------------------------------------------------------------------
# Screens

BLANKS = (" ", "\u00a0", "")


class Cell:
    __slots__ = ("glyph", "fg", "bg", "blink", "known", "plain", "extra")

    def __init__(self, glyph, fg, bg, blink, known=True, plain=False, extra=""):
        self.glyph, self.fg, self.bg, self.blink, self.known = glyph, fg, bg, blink, known
        self.plain = plain  # shown in the terminal's default rendition (SGR 0)
        self.extra = extra  # renditions a PC screen does not have (underline, italics, ...)

    def describe(self):
        if not self.known:
            return "(nothing written)"
        return "%r %s/%s%s%s" % (self.glyph, self.fg, self.bg, " blink" if self.blink else "",
                                 " " + self.extra if self.extra else "")


class Screen:
    def __init__(self, rows, cursor, visible, width=COLUMNS, height=ROWS):
        self.rows = rows          # rows[r][c] is a Cell, 0-based
        self.cursor = cursor      # (row, col), 1-based
        self.visible = visible
        self.width, self.height = width, height

    @staticmethod
    def from_model(record):
        rows = [[Cell(g, fg, bg, bool(bl)) for g, fg, bg, bl in row] for row in record["rows"]]
        return Screen(rows, tuple(record["cursor"]), record["visible"])

    def text(self, row, first=1, last=COLUMNS):
        """Row `row` (1-based) from column `first` to `last` as the characters shown."""
        return "".join((c.glyph or " ") for c in self.rows[row - 1][first - 1:last])

    def shown(self, row, first=1, last=COLUMNS):
        """The same as the user reads it: a character drawn in its background's colour
        shows as a blank."""
        return "".join(" " if c.fg == c.bg and not c.blink else (c.glyph or " ")
                       for c in self.rows[row - 1][first - 1:last])

    def cell(self, row, col):
        return self.rows[row - 1][col - 1]


# PC colour number for each ANSI colour index 0-7 (ANSI 1 red is PC 4, 4 blue is PC 1, ...).
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
VGA_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
           (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
           (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def nearest_pc(rgb):
    return min(range(16), key=lambda n: sum((a - b) ** 2 for a, b in zip(VGA_RGB[n], rgb)))


def xterm256_rgb(n):
    if n < 16:
        return None
    if n < 232:
        n -= 16
        levels = [0, 95, 135, 175, 215, 255]
        return (levels[n // 36], levels[(n // 6) % 6], levels[n % 6])
    v = 8 + 10 * (n - 232)
    return (v, v, v)


class _Sgr:
    """The graphic rendition state as tmux reports it (it carries over between rows).
    `bold_is_bright`: the terminal shows bold with one of the eight normal colours in its
    bright form (otherwise bold is a rendition of its own). `exact`: a 256-colour or RGB
    colour counts as a PC colour only when it is exactly one, and reverse and hidden are
    reported as renditions rather than applied."""

    def __init__(self, bold_is_bright=True, exact=False):
        self.bold_is_bright, self.exact = bold_is_bright, exact
        self.reset()

    def reset(self):
        self.fg = None     # None: default, ("pc", n) or ("rgb", ...)
        self.bg = None
        self.bold = self.blink = self.reverse = self.hidden = False
        self.extra = set()

    def _colour(self, params, i):
        """Parses 38/48 extended colour at params[i]; returns (colour, next index)."""
        if i + 1 < len(params) and params[i + 1] == 5 and i + 2 < len(params):
            n = params[i + 2]
            if n < 16:
                return ("ansi", n), i + 3
            if self.exact:
                return ("odd", "colour %d of 256" % n), i + 3
            return ("pc", nearest_pc(xterm256_rgb(n))), i + 3
        if i + 1 < len(params) and params[i + 1] == 2 and i + 4 < len(params):
            rgb = tuple(params[i + 2:i + 5])
            if rgb in VGA_RGB:
                return ("pc", VGA_RGB.index(rgb)), i + 5
            if self.exact:
                return ("odd", "#%02x%02x%02x" % rgb), i + 5
            return ("pc", nearest_pc(rgb)), i + 5
        return None, len(params)

    def apply(self, text):
        params = [int(p) if p else 0 for p in text.replace(":", ";").split(";")] or [0]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                self.reset()
            elif p == 1:
                self.bold = True
            elif p == 22:
                self.bold = False
                self.extra.discard("dim")
            elif p in (5, 6):
                self.blink = True
            elif p == 25:
                self.blink = False
            elif p == 7:
                self.reverse = True
            elif p == 27:
                self.reverse = False
            elif p in (2, 3, 4, 9, 53):
                self.extra.add({2: "dim", 3: "italic", 4: "underline", 9: "strike",
                                53: "overline"}[p])
            elif p in (23, 24, 29, 55):
                self.extra.discard({23: "italic", 24: "underline", 29: "strike",
                                    55: "overline"}[p])
            elif p == 8:
                self.hidden = True
            elif p == 28:
                self.hidden = False
            elif 30 <= p <= 37:
                self.fg = ("ansi", p - 30)
            elif 90 <= p <= 97:
                self.fg = ("ansi", p - 90 + 8)
            elif p == 39:
                self.fg = None
            elif 40 <= p <= 47:
                self.bg = ("ansi", p - 40)
            elif 100 <= p <= 107:
                self.bg = ("ansi", p - 100 + 8)
            elif p == 49:
                self.bg = None
            elif p in (38, 48):
                colour, i = self._colour(params, i)
                if p == 38:
                    self.fg = colour
                else:
                    self.bg = colour
                continue
            i += 1

    @staticmethod
    def _pc(colour, default):
        if colour is None:
            return default
        kind, n = colour
        if kind in ("pc", "odd"):
            return n
        return ANSI_TO_PC[n % 8] + (8 if n >= 8 else 0)

    def cell(self, glyph):
        fg = self._pc(self.fg, 7)
        extra = set(self.extra)
        if self.bold and not self.bold_is_bright:
            extra.add("bold")
        elif self.bold and self.fg is not None and self.fg[0] == "ansi" and self.fg[1] < 8:
            fg += 8
        bg = self._pc(self.bg, 0)
        if self.exact:
            extra.update(name for name, on in (("reverse", self.reverse),
                                               ("hidden", self.hidden)) if on)
        else:
            if self.reverse:
                fg, bg = bg, fg
            if self.hidden:
                glyph = " "
        plain = (self.fg is None and self.bg is None and not self.extra and not
                 (self.bold or self.blink or self.reverse or self.hidden))
        return Cell(glyph, fg, bg, self.blink, plain=plain, extra=" ".join(sorted(extra)))


def parse_capture(text, width, height, bold_is_bright=True, exact=False):
    """Cells of `capture-pane -p -e -N` output. Cells after the last one ever written on a
    row are not reported by tmux; they come back as unknown blanks on the default colours.
    `bold_is_bright` and `exact` as for _Sgr."""
    lines = text.split("\n")
    sgr = _Sgr(bold_is_bright, exact)
    rows = []
    for r in range(height):
        line = lines[r] if r < len(lines) else ""
        cells = []
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b":
                if i + 1 < len(line) and line[i + 1] == "[":
                    j = i + 2
                    while j < len(line) and not ("@" <= line[j] <= "~"):
                        j += 1
                    if j < len(line) and line[j] == "m":
                        sgr.apply(line[i + 2:j])
                    i = j + 1
                    continue
                if i + 1 < len(line) and line[i + 1] == "]":
                    # OSC (hyperlinks): skip to ST or BEL.
                    j = i + 2
                    while j < len(line) and line[j] != "\x07" and line[j:j + 2] != "\x1b\\":
                        j += 1
                    i = j + (2 if line[j:j + 2] == "\x1b\\" else 1)
                    continue
                i += 1
                continue
            if cells and unicodedata.combining(ch):
                cells[-1].glyph += ch
                i += 1
                continue
            cells.append(sgr.cell(ch))
            if unicodedata.east_asian_width(ch) in ("W", "F"):
                cells.append(Cell("", cells[-1].fg, cells[-1].bg, cells[-1].blink))
            i += 1
        cells = cells[:width]
        while len(cells) < width:
            cells.append(Cell(" ", 7, 0, False, known=False))
        rows.append(cells)
    return rows


def cell_mismatch(expected, seen, exact=False):
    """Why `seen` does not show `expected`, or None. The foreground and blinking of a
    blank cell cannot be seen, so a blank is compared by its background only. With
    `exact` every cell must have been drawn, and every other cell with the same character
    and colours."""
    if exact:
        blank = expected.glyph in BLANKS and seen.glyph in BLANKS
        for why, differs in (("nothing written", not seen.known),
                             ("glyph", not blank and expected.glyph != seen.glyph),
                             ("background", expected.bg != seen.bg),
                             ("foreground", not blank and expected.fg != seen.fg),
                             ("blink", not blank and expected.blink != seen.blink),
                             ("rendition", not blank and expected.extra != seen.extra)):
            if differs:
                return why
        return None
    eg = expected.glyph if expected.glyph not in BLANKS else " "
    sg = seen.glyph if seen.glyph not in BLANKS else " "
    if expected.glyph == "\u00a0" and seen.glyph == "\u00a0":
        eg = sg = "\u00a0"
    if eg != sg:
        return "glyph"
    if expected.bg != seen.bg:
        return "background"
    if eg != " " and (expected.fg != seen.fg or expected.blink != seen.blink):
        return "foreground" if expected.fg != seen.fg else "blink"
    if eg != " " and seen.extra:
        return "rendition"
    return None


def compare(expected, seen, rows=None, cols=None, cursor=True, exact=False):
    """Mismatches of `seen` against `expected` as readable lines (empty when they agree);
    `exact` as for cell_mismatch."""
    rows = rows or range(1, min(expected.height, seen.height) + 1)
    cols = cols or range(1, min(expected.width, seen.width) + 1)
    problems = []
    bad_rows = []
    for r in rows:
        row_bad = False
        for c in cols:
            why = cell_mismatch(expected.cell(r, c), seen.cell(r, c), exact)
            if why:
                row_bad = True
                if len(problems) < 30:
                    problems.append("  row %d col %d (%s): expected %s, seen %s" % (
                        r, c, why, expected.cell(r, c).describe(), seen.cell(r, c).describe()))
        if row_bad:
            bad_rows.append(r)
    if bad_rows:
        total = sum(1 for r in rows for c in cols
                    if cell_mismatch(expected.cell(r, c), seen.cell(r, c), exact))
        if total > len(problems):
            problems.append("  ... %d cells differ in all" % total)
        for r in bad_rows[:8]:
            problems.append("  row %2d expected |%s|" % (r, expected.text(r, cols[0], cols[-1])))
            problems.append("  row %2d seen     |%s|" % (r, seen.text(r, cols[0], cols[-1])))
    if cursor:
        if expected.visible != seen.visible:
            problems.append("  cursor: expected %s, seen %s" % (
                "visible" if expected.visible else "hidden",
                "visible" if seen.visible else "hidden"))
        elif expected.visible and expected.cursor != seen.cursor:
            problems.append("  cursor: expected at row %d col %d, seen at row %d col %d" % (
                expected.cursor + seen.cursor))
    return problems


# ---------------------------------------------------------------------------
# The model

def find_tool(zikapp, name, variable):
    """A test program built beside zikapp (in tests/), or the one `variable` names."""
    env = os.environ.get(variable)
    if env:
        return env
    here = os.path.dirname(os.path.abspath(zikapp))
    for candidate in (os.path.join(here, "tests", name),
                      os.path.join(here, name),
                      os.path.join(here, "..", "tests", name)):
        if os.path.exists(candidate):
            return candidate
    raise RuntimeError("%s not found (build it, or set %s)" % (name, variable))


def find_model_dump(zikapp):
    return find_tool(zikapp, "zik_model_dump", "ZIK_MODEL_DUMP")


class Model:
    """What the in-process run shows for a script: the screen at each step and the end."""

    def __init__(self, zikapp, steps, setup=()):
        """`setup`: directives for the run's directory: "mkdir NAME", "symlink NAME TARGET",
        "fulldevice NAME" (a device that is always full) or "locked NAME" (held locked by
        another program)."""
        script = "\n".join(list(setup) + [script_line(s) for s in steps]) + "\n"
        out = subprocess.run([find_model_dump(zikapp), "-"], input=script.encode(),
                             capture_output=True, timeout=60)
        if out.returncode != 0:
            raise RuntimeError("zik_model_dump failed: " + out.stderr.decode(errors="replace"))
        self.screens = []
        self.waits = []
        for line in out.stdout.decode("utf-8").splitlines():
            record = json.loads(line)
            if record["type"] == "screen":
                self.screens.append(Screen.from_model(record))
            elif record["type"] == "wait":
                self.waits.append(record["screen"])
            elif record["type"] == "final":
                self.status = record["status"]
                self.final = Screen.from_model(record["screen"])
                self.files = {name: bytes.fromhex(h) for name, h in record["files"].items()}
        self.steps = steps
        self.steps_taken = len(self.waits)

    def screen_before(self, step):
        index = self.waits[step]
        return self.screens[index] if index >= 0 else None

    def final_shown(self):
        """The final screen as the terminal shows it: the cursor is visible at the end."""
        return Screen(self.final.rows, self.final.cursor, True)


def write_script(path, text):
    """Writes an executable shell script."""
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


# ---------------------------------------------------------------------------
# tmux

WRAPPER = r"""#!/bin/sh
# Records the terminal settings and the exit status around the program, then stays
# alive so that the last screen stays readable.
trap ':' INT QUIT HUP TERM
unset COLORTERM
cd "$ZIK_CWD" || exit 1
stty -g > "$ZIK_CTL/stty.before" 2>/dev/null
[ -n "$ZIK_DELAY" ] && sleep "$ZIK_DELAY"
[ -n "$ZIK_TERM" ] && export TERM="$ZIK_TERM"
[ -n "$ZIK_COLORTERM" ] && export COLORTERM="$ZIK_COLORTERM"
sh -c 'echo $$ > "$ZIK_CTL/pid"; [ -n "$ZIK_STDERR" ] && exec "$0" 2>"$ZIK_STDERR"
exec "$0"' "$ZIK_BINARY"
rc=$?
stty -g > "$ZIK_CTL/stty.after" 2>/dev/null
echo $rc > "$ZIK_CTL/status.tmp" && mv "$ZIK_CTL/status.tmp" "$ZIK_CTL/status"
i=0
while [ ! -e "$ZIK_CTL/probe" ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done
[ -e "$ZIK_CTL/probe" ] && printf 'Z'
exec sleep 60
"""


# The watchdog of one run, out of the harness's process tree. ctest ends a test past its
# timeout by killing it and its descendants, but tmux's server has left that tree, and the
# program runs under the server. The watchdog waits for the end of its standard input:
# "done" from TmuxRun.close(), or nothing when the harness died. After a death it kills
# every process of the run's socket (the server, clients) and all under them, and removes
# the run's directory.
WATCHDOG = r"""
import os, shutil, signal, sys
if os.fork():
    os._exit(0)  # the second fork: the watchdog itself is nobody's descendant here
sock, directory = sys.argv[1:3]
if not sock:
    sys.exit(1)  # an empty path would match every command line
if sys.stdin.buffer.read() == b"done":
    sys.exit(0)


def processes():
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rpartition(")")[2].split()[1])
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read()
            except (OSError, ValueError, IndexError):
                continue
            yield int(entry), ppid, command


for _ in range(3):  # again, for what was started meanwhile
    table = list(processes())
    # tmux may rewrite its command line, but keeps the socket's path in it.
    doomed = {pid for pid, _, command in table if sock.encode() in command}
    grew = True
    while grew:
        grew = False
        for pid, ppid, _ in table:
            if ppid in doomed and pid not in doomed:
                doomed.add(pid)
                grew = True
    for pid in doomed:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
shutil.rmtree(directory, ignore_errors=True)
"""


class TmuxRun:
    """One run of the binary (zikapp or another program) in its own tmux server, 80 x 25,
    status line off."""

    def __init__(self, zikapp, files=None, label="", start_delay=None, setup=(), term=None,
                 colorterm=None, bold_is_bright=True, exact=False, record_output=False,
                 stderr_to=None, cwd=None, see_erased=False):
        """`start_delay`: seconds the wrapper waits before it starts the program, during
        which keys can be typed ahead (start() then returns before the program runs).
        `bold_is_bright`, `exact`: how captured screens are read and compared (as for
        parse_capture and compare). `record_output`: keep every byte written to the
        terminal, for output(). `stderr_to`: "file" or "pipe" sends the program's standard
        error there (read with stderr()) instead of to the terminal. `cwd`: the directory
        the program runs in, when not a fresh one of its own (another run's cwd).
        `see_erased`: read the cells that capture-pane cannot report (erased beyond a row's
        last written cell) from an attached client."""
        self.zikapp = os.path.abspath(zikapp)
        self.see_erased = see_erased
        self.client = None
        self.start_delay = start_delay
        self.term = term  # TERM for the program instead of tmux's own
        self.colorterm = colorterm  # COLORTERM for the program (unset otherwise)
        self.bold_is_bright, self.exact = bold_is_bright, exact
        self.record_output = record_output
        self.stderr_to = stderr_to
        self.stderr_data = None
        self.stderr_reader = None
        self.label = label
        self.dir = tempfile.mkdtemp(prefix="zik-e2e-")
        self.ctl = os.path.join(self.dir, "ctl")
        self.cwd = cwd or os.path.join(self.dir, "cwd")
        os.mkdir(self.ctl)
        if not cwd:
            os.mkdir(self.cwd)
        for name, data in (files or {}).items():
            with open(os.path.join(self.cwd, name), "wb") as f:
                f.write(data)
        for directive in setup:
            words = directive.split()
            if words[0] == "mkdir":
                os.mkdir(os.path.join(self.cwd, words[1]))
            elif words[0] == "symlink":
                os.symlink(words[2], os.path.join(self.cwd, words[1]))
            elif words[0] == "fulldevice":
                os.mknod(os.path.join(self.cwd, words[1]), stat.S_IFCHR | 0o666,
                         os.makedev(1, 7))
            else:
                raise ValueError(directive)
        self.sock = os.path.join(self.dir, "sock")
        self.pane_pid = None
        self.pid = None
        self.server_alive = False
        self.watchdog = None  # the write end of the watchdog's standard input

    # -- tmux commands
    def tmux(self, *args, check=True):
        out = subprocess.run(["tmux", "-S", self.sock, "-f", "/dev/null"] + list(args),
                             capture_output=True, timeout=20)
        if check and out.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args),
                                                        out.stderr.decode(errors="replace")))
        return out.stdout.decode("utf-8", errors="replace")

    def start(self):
        read_end, self.watchdog = os.pipe()
        try:
            subprocess.run([sys.executable, "-I", "-c", WATCHDOG, self.sock, self.dir],
                           stdin=read_end, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True, check=True,
                           timeout=20)
        finally:
            os.close(read_end)
        wrapper = os.path.join(self.ctl, "wrapper.sh")
        with open(wrapper, "w") as f:
            f.write(WRAPPER)
        env = dict(os.environ)
        env.pop("COLORTERM", None)
        env.pop("TMUX", None)
        env["LC_ALL"] = "C.UTF-8"
        env.update(ZIK_CWD=self.cwd, ZIK_CTL=self.ctl, ZIK_BINARY=self.zikapp,
                   ZIK_DELAY=str(self.start_delay or ""), ZIK_TERM=self.term or "",
                   ZIK_COLORTERM=self.colorterm or "",
                   ZIK_STDERR=self.stderr_path() if self.stderr_to else "")
        if self.stderr_to == "pipe":
            os.mkfifo(self.stderr_path())

            def read_pipe():
                with open(self.stderr_path(), "rb") as f:
                    self.stderr_data = f.read()
            self.stderr_reader = threading.Thread(target=read_pipe, daemon=True)
            self.stderr_reader.start()
        subprocess.run(["tmux", "-S", self.sock, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(COLUMNS), "-y", str(ROWS), "sleep", "600"],
                       env=env, check=True, timeout=20)
        self.server_alive = True
        # window-size manual only after new-session: set before, it crashes tmux 3.3a.
        self.tmux("set", "-g", "window-size", "manual")
        self.tmux("set", "-g", "status", "off")
        self.tmux("resize-window", "-x", str(COLUMNS), "-y", str(ROWS))
        size = self.tmux("display-message", "-p", "#{pane_width}x#{pane_height}").strip()
        if size != "%dx%d" % (COLUMNS, ROWS):
            raise RuntimeError("pane is %s, not 80x25" % size)
        for name in ("ZIK_CWD", "ZIK_CTL", "ZIK_BINARY", "LC_ALL", "ZIK_DELAY", "ZIK_TERM",
                     "ZIK_COLORTERM", "ZIK_STDERR"):
            self.tmux("set-environment", "-g", name, env[name])
        self.tmux("set-environment", "-g", "-u", "COLORTERM", check=False)
        if self.record_output:
            # The pipe stays with the pane when the wrapper replaces the first command.
            self.tmux("pipe-pane", "-O", "cat >> " + shlex.quote(self.output_path()))
        if self.see_erased:
            self.client = client_view.ClientView(self.sock, COLUMNS, ROWS,
                                                 _Sgr(self.bold_is_bright, self.exact), Cell)
        self.tmux("respawn-pane", "-k", "/bin/sh", wrapper)
        self.pane_pid = int(self.tmux("display-message", "-p", "#{pane_pid}").strip())
        if self.start_delay:
            return self
        self.wait_started()
        return self

    def wait_started(self):
        deadline = time.monotonic() + SCREEN_TIMEOUT
        pid_file = os.path.join(self.ctl, "pid")
        while True:
            try:
                with open(pid_file) as f:
                    self.pid = int(f.read().strip())
                break
            except (OSError, ValueError):
                if time.monotonic() > deadline:
                    raise RuntimeError("the program did not start")
                time.sleep(0.01)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.client:
            self.client.close()
            self.client = None
        if self.server_alive:
            self.tmux("kill-server", check=False)
            self.server_alive = False
        for pid in (self.pid, self.pane_pid):
            if pid and pid > 0:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.watchdog is not None:
            os.write(self.watchdog, b"done")
            os.close(self.watchdog)
            self.watchdog = None

    # -- reading the terminal
    def capture(self):
        out = self.tmux("capture-pane", "-p", "-e", "-N", ";", "display-message", "-p",
                        "CURSOR #{cursor_x} #{cursor_y} #{cursor_flag} "
                        "#{pane_width} #{pane_height}")
        body, _, tail = out.rpartition("CURSOR ")
        x, y, flag, width, height = (int(v) for v in tail.split())
        rows = parse_capture(body, width, height, self.bold_is_bright, self.exact)
        if self.client:
            rows = self.client.fill_unknown(rows)
        return Screen(rows, (y + 1, x + 1), flag == 1, width, height)

    def flags(self):
        out = self.tmux("display-message", "-p",
                        "#{wrap_flag} #{keypad_cursor_flag} #{keypad_flag} #{alternate_on} "
                        "#{insert_flag} #{origin_flag} #{mouse_any_flag}")
        names = ["wrap", "keypad_cursor", "keypad", "alternate", "insert", "origin", "mouse"]
        return dict(zip(names, (int(v) for v in out.split())))

    def wait_screen(self, expected, what, rows=None, cols=None, cursor=True,
                    timeout=SCREEN_TIMEOUT):
        """Polls until the terminal shows `expected`; fails with the differences."""
        deadline = time.monotonic() + timeout
        while True:
            seen = self.capture()
            problems = compare(expected, seen, rows, cols, cursor, self.exact)
            if not problems:
                return seen
            if time.monotonic() > deadline:
                raise AssertionError("%s%s: the terminal does not show the expected screen\n%s"
                                     % (self.label and self.label + ": ", what,
                                        "\n".join(problems)))
            time.sleep(0.015)

    # -- input
    def send(self, step):
        kind = step[0]
        if kind == "keys":
            data = step[1]
            # Long strings go in slices; tmux writes each command's bytes at once.
            for i in range(0, len(data), 400):
                self.tmux("send-keys", "-H", *("%02x" % b for b in data[i:i + 400]))
        elif kind == "tmux_key":
            self.tmux("send-keys", step[1])
        elif kind == "pause":
            time.sleep(ESC_PAUSE)
        elif kind == "break":
            self.tmux("send-keys", "-H", "1c")
        elif kind == "term":
            os.kill(self.pid, signal.SIGTERM)
        elif kind == "hup":
            os.kill(self.pid, signal.SIGHUP)
        elif kind == "int":
            os.kill(self.pid, signal.SIGINT)
        else:
            raise ValueError(step)

    # -- the end of the run
    def status(self):
        try:
            with open(os.path.join(self.ctl, "status")) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def wait_exit(self, timeout=SCREEN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            status = self.status()
            if status is not None:
                return status
            if time.monotonic() > deadline:
                raise AssertionError("%sthe program has not ended after %.1f s"
                                     % (self.label and self.label + ": ", timeout))
            time.sleep(0.01)

    def output_path(self):
        return os.path.join(self.ctl, "output")

    def output(self):
        """Every byte written to the terminal so far (with record_output), once the
        recording has caught up: read when it has not grown for a moment."""
        deadline = time.monotonic() + SCREEN_TIMEOUT
        last = None
        while True:
            try:
                with open(self.output_path(), "rb") as f:
                    data = f.read()
            except OSError:
                data = None
            if data is not None and data == last or time.monotonic() > deadline:
                return data or b""
            last = data
            time.sleep(0.1)

    def stderr_path(self):
        return os.path.join(self.ctl, "stderr")

    def stderr(self):
        """What the program wrote to standard error (with stderr_to), once it ended."""
        if self.stderr_to == "pipe":
            self.stderr_reader.join(SCREEN_TIMEOUT)
            return self.stderr_data
        with open(self.stderr_path(), "rb") as f:
            return f.read()

    def stty(self):
        def read(name):
            try:
                with open(os.path.join(self.ctl, name)) as f:
                    return f.read().strip()
            except OSError:
                return None
        return read("stty.before"), read("stty.after")

    def files(self):
        result = {}
        for name in os.listdir(self.cwd):
            path = os.path.join(self.cwd, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                result[name] = f.read()
        return result

    def probe_after_exit(self):
        """Lets the wrapper print one character after the program has ended and returns
        that cell: it shows the colours the program left the terminal in."""
        before = self.capture()
        row, col = before.cursor
        open(os.path.join(self.ctl, "probe"), "w").close()
        deadline = time.monotonic() + SCREEN_TIMEOUT
        while True:
            seen = self.capture()
            if seen.cell(row, col).glyph == "Z":
                return seen.cell(row, col)
            if time.monotonic() > deadline:
                raise AssertionError("the probe character did not appear at row %d col %d"
                                     % (row, col))
            time.sleep(0.015)


def check_restored(run, what):
    """The terminal is handed back as it was found: settings, cursor, modes."""
    before, after = run.stty()
    assert before, "%s: stty -g before the program was not recorded" % what
    assert after == before, "%s: terminal settings changed by the program\n  before %s\n  after  %s" % (
        what, before, after)
    seen = run.capture()
    assert seen.visible, "%s: the cursor is hidden after the program ended" % what
    flags = run.flags()
    expected = {"wrap": 1, "keypad_cursor": 0, "keypad": 0, "alternate": 0, "insert": 0,
                "origin": 0, "mouse": 0}
    wrong = {k: v for k, v in flags.items() if expected[k] != v}
    assert not wrong, "%s: terminal modes left changed after the program: %s (expected %s)" % (
        what, wrong, {k: expected[k] for k in wrong})


def play_until(run, model, steps, what):
    """Sends `steps`, checking before each that the terminal shows the model's screen for
    that key wait, and then the screen the run waits at after them (where a test goes on
    with a signal, a resize or a hang-up)."""
    for i, step in enumerate(steps):
        run.wait_screen(model.screen_before(i), "%s, before step %d" % (what, i))
        run.send(step)
    run.wait_screen(model.screen_before(len(steps)), what)


def replay(run, model, steps, what, settle=0.03, hooks=None):
    """Sends the steps the model took, checking before each that the terminal shows the
    model's screen for that key wait; then waits for the end and checks the final screen.
    `hooks` maps a step number to a function (run, expected screen) called just before
    that step is sent. Returns the exit status, the final screen and the screen seen
    before each step."""
    previous = None
    seen = []
    for i, step in enumerate(steps[:model.steps_taken]):
        expected = model.screen_before(i)
        shown = None
        # Before a pause the program holds an Esc that it resolves on its own after its
        # timeout: the screen then is a passing one, and the next step checks the outcome.
        if expected is not None and step != PAUSE:
            shown = run.wait_screen(expected, "%s, before step %d %s" % (
                what, i, describe_step(step)))
            if previous is expected:
                # Nothing visible changed: give the program time to take the last keys,
                # more so before a signal, which would cut off keys not yet read.
                time.sleep(settle if step[0] in ("keys", "pause") else 0.1)
        seen.append(shown)
        previous = expected
        if hooks and i in hooks:
            hooks[i](run, expected)
        run.send(step)
    status = run.wait_exit()
    final = run.wait_screen(model.final_shown(), "%s, final screen" % what)
    return status, final, seen


def describe_step(step):
    if step[0] == "keys":
        data = step[1]
        shown = data[:24].decode("utf-8", errors="backslashreplace")
        return "(%r%s)" % (shown, "..." if len(data) > 24 else "")
    if step[0] == "tmux_key":
        return "(%s)" % step[1]
    return "(%s)" % step[0]


# ---------------------------------------------------------------------------
# Running a test file

def in_parallel(items, fn, workers=4):
    """Calls fn(item) for every item on up to `workers` threads and returns, in the
    items' order, what each call returned or the exception it raised: no call is lost
    to an exception, whatever it is."""
    results = [None] * len(items)
    pending = list(enumerate(items))
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not pending:
                    return
                i, item = pending.pop(0)
            try:
                results[i] = fn(item)
            except Exception as e:  # handed to the caller, which decides
                e.traceback_text = traceback.format_exc()
                results[i] = e

    threads = [threading.Thread(target=worker) for _ in range(min(workers, len(items)))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def main(namespace, workers=4):
    if len(sys.argv) < 2:
        print("usage: %s PATH-TO-ZIKAPP" % sys.argv[0])
        sys.exit(2)
    zikapp = sys.argv[1]
    only = sys.argv[2:]
    tests = [(name, fn) for name, fn in namespace.items()
             if name.startswith("test_") and callable(fn) and (not only or name in only)]

    def run_one(test):
        name, fn = test
        start = time.monotonic()
        try:
            fn(zikapp)
            return True, time.monotonic() - start, ""
        except Exception:  # a failure is reported, the other tests still run
            return False, time.monotonic() - start, traceback.format_exc()

    results = dict(zip((name for name, _ in tests), in_parallel(tests, run_one, workers)))
    failed = 0
    for name, _ in tests:
        ok, seconds, message = results[name]
        print("%s %s (%.1f s)" % ("PASS" if ok else "FAIL", name, seconds))
        if not ok:
            failed += 1
            print(message)
    print("%d of %d tests passed" % (len(tests) - failed, len(tests)))
    sys.exit(1 if failed else 0)
