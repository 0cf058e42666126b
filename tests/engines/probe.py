"""The facts of one engine, observed live: its answers and how fast they come, whether it
erases in the current background (also with blink or bold set), REP, its palette against
the PC's (16 colours and 24-bit), blink, bold, what its keypad sends in both keypad
modes, and its TERM. Every fact is read off the engine itself: answers and cursor reports
from what it sends, the rest from its pixels."""

import re
import time

PC_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
          (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
          (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]

DA1 = re.compile(rb"\x1b\[\?[0-9;]*c")
DA2 = re.compile(rb"\x1b\[>[0-9;]*c")
XTVERSION = re.compile(rb"\x1bP>\|(.*?)\x1b\\", re.S)
CPR = re.compile(rb"\x1b\[([0-9]+);([0-9]+)R")


NAMES = {0x1b: "ESC ", 0x0d: "CR", 0x0a: "LF", 0x09: "TAB", 0x7f: "DEL", 0x9b: "CSI "}


def text(data):
    """Bytes as readable text: ESC, CR, LF by name, other controls as ^X."""
    out = []
    for b in data:
        if b in NAMES:
            out.append(NAMES[b])
        elif b < 0x20:
            out.append("^" + chr(b + 64))
        else:
            out.append(chr(b))
    return "".join(out)


def first_time(pieces, pattern):
    """When the piece that completes `pattern` arrived (seconds after the question)."""
    data = b""
    for t, chunk in pieces:
        data += chunk
        if pattern.search(data):
            return t
    return None


def answers(s):
    """DA2 and DA1 asked together as the program asks them, then XTVERSION fenced by DA1,
    then each alone."""
    facts = {}
    times = []
    for _ in range(3):  # the first answer of some engines waits for a warm-up
        both = s.query(b"\x1b[>c\x1b[c", timeout=1.0, quiet=0.3)
        t = first_time(both, DA1)
        times.append(round(t * 1000, 2) if t is not None else None)
    facts["da_ms_rounds"] = times
    data = b"".join(c for _, c in both)
    m2, m1 = DA2.search(data), DA1.search(data)
    facts["da2"] = text(m2.group(0)) if m2 else None
    facts["da1"] = text(m1.group(0)) if m1 else None
    facts["da2_ms"] = round(first_time(both, DA2) * 1000, 2) if m2 else None
    facts["da1_ms"] = round(first_time(both, DA1) * 1000, 2) if m1 else None
    leftover = DA1.sub(b"", DA2.sub(b"", data))
    if leftover:
        facts["da_other"] = text(leftover)
    v = s.query(b"\x1b[>q\x1b[c", timeout=1.0, quiet=0.3)
    data = b"".join(c for _, c in v)
    mv = XTVERSION.search(data)
    facts["xtversion"] = mv.group(1).decode("utf-8", "replace") if mv else None
    facts["xtversion_ms"] = round(first_time(v, XTVERSION) * 1000, 2) if mv else None
    leftover = DA1.sub(b"", XTVERSION.sub(b"", data))
    if leftover:
        facts["xtversion_other"] = text(leftover)
    return facts


def cursor_column(s, before):
    reply = s.query(before + b"\x1b[6n", timeout=1.0, quiet=0.1)
    m = CPR.search(b"".join(c for _, c in reply))
    return int(m.group(2)) if m else None


def rep(s):
    """REP after an ASCII glyph and after a box-drawing glyph: where the cursor ends, and
    whether the repeated cells look like the first."""
    s.write(b"\x1b[0m\x1b[H\x1b[2J")
    ascii_col = cursor_column(s, b"\x1b[3;1HX\x1b[9b")
    line_col = cursor_column(s, "\x1b[5;1H═\x1b[9b".encode())
    facts = {"rep_ascii_column": ascii_col, "rep_box_column": line_col}
    if s.geometry:
        shot = s.settled_shot()
        cells = s.cells(shot, 6, 12, margin=(2, 1))
        facts["rep_ascii_drawn"] = all(cells[2][c] == cells[2][0] for c in range(1, 10))
        facts["rep_box_drawn"] = all(cells[4][c] == cells[4][0] for c in range(1, 10))
    facts["rep"] = ascii_col == 11 and facts.get("rep_ascii_drawn", True)
    return facts


# Rows of the erase screen: (row, how it is made, the control colour it should show).
ERASE_ROWS = [
    (3, b"\x1b[0;44m\x1b[3;1H\x1b[K", "blue", "EL in blue"),
    (4, b"\x1b[0;41m\x1b[4;11H\x1b[20X", "red", "ECH in red"),
    (5, b"\x1b[0;5;44m\x1b[5;1H\x1b[K", "blue", "EL in blue, blink set"),
    (6, b"\x1b[0;5;40m\x1b[6;1H\x1b[K", "black", "EL in black, blink set"),
    (7, b"\x1b[0;1;44m\x1b[7;1H\x1b[K", "blue", "EL in blue, bold set"),
    (8, b"\x1b[0;104m\x1b[8;1H\x1b[K", "brightblue", "EL in bright blue (SGR 104)"),
    (9, b"\x1b[0;5;40m\x1b[9;1H" + b" " * 30, "black", "blanks written in black, blink set"),
    (10, b"\x1b[0;5;44m\x1b[10;1H" + b" " * 30, "blue", "blanks written in blue, blink set"),
    (11, b"\x1b[0;5;1;40m\x1b[11;1H" + b" " * 30, "black", "blanks in black, blink+bold"),
    (20, b"\x1b[0;42m\x1b[20;1H\x1b[J", "green", "ED below in green"),
]
CONTROLS = [("blue", b"44"), ("red", b"41"), ("black", b"40"), ("brightblue", b"104"),
            ("green", b"42"), ("default", b"0")]


def erase(s, shots=6, interval=0.25):
    """Erases and blanks in colours, against control cells written with the same colour:
    whether each erased row shows the colour written cells show, in every shot over
    a blink cycle or two."""
    out = b"\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[1;1H"
    for i, (_, sgr) in enumerate(CONTROLS):
        out += b"\x1b[0;" + sgr + b"m" + b" " * 8 + b"\x1b[0m "
    for _, seq, _, _ in ERASE_ROWS:
        out += seq
    out += b"\x1b[0m\x1b[13;1H\x1b[5;37;40mBLINK\x1b[0m \x1b[13;20H\x1b[1;37;40mMMMM\x1b[0m" \
           b"\x1b[13;30H\x1b[37;40mMMMM\x1b[0m\x1b[14;1H\x1b[0;37;44m     \x1b[5m     \x1b[0m"
    s.write(out)
    seen = {row: set() for row, _, _, _ in ERASE_ROWS}
    control_seen = {name: set() for name, _ in CONTROLS}
    blink_glyph = set()
    blink_bg = set()
    s.settled_shot()
    for i in range(shots):
        shot = s.display.shoot()
        for j, (name, _) in enumerate(CONTROLS):
            control_seen[name].add(s.cell_colour(shot, 1, j * 9 + 4))
        for row, _, _, _ in ERASE_ROWS:
            col = 15 if row == 4 else 40 if row not in (9, 10, 11) else 15
            seen[row].add(s.cell_colour(shot, row, col))
        blink_glyph.add(b"".join(s.cells(shot, 13, 5)[12][0:5]))
        blink_bg.add(s.cell_colour(shot, 14, 8))
        time.sleep(interval)
    controls = {name: sorted(v) for name, v in control_seen.items()}
    facts = {"controls": {k: ["#%02x%02x%02x" % c for c in v] for k, v in controls.items()}}
    rows = {}
    for row, _, colour, what in ERASE_ROWS:
        want = control_seen[colour]
        got = seen[row]
        rows[what] = "yes" if got == want else "no: %s (written cells %s)" % (
            "/".join("#%02x%02x%02x" % c for c in sorted(got)),
            "/".join("#%02x%02x%02x" % c for c in sorted(want)))
    facts["erase"] = rows
    facts["blink_glyph_phases"] = len(blink_glyph)
    facts["blink_blank_on_blue"] = ["#%02x%02x%02x" % c for c in sorted(blink_bg)]
    # Bold: the ink of MMMM bold against plain, and its colour.
    shot = s.display.shoot()
    black = s.cell_colour(shot, 1, 2 * 9 + 4)
    bold_ink = sum(s.cell_ink(shot, 13, c, black) for c in range(20, 24))
    plain_ink = sum(s.cell_ink(shot, 13, c, black) for c in range(30, 34))
    facts["bold_ink_ratio"] = round(bold_ink / plain_ink, 2) if plain_ink else None
    s.write(b"\x1b[0m\x1b[H\x1b[2J\x1b[?25h")
    return facts


def palette(s):
    """The 16 colours as SGR 40-47/100-107 backgrounds and 30-37/90-97 foregrounds (a full
    block), bold 30-37, and the PC's colours as 24-bit: the colour of each cell's centre."""
    block = "█".encode()
    out = b"\x1b[?25l\x1b[0m\x1b[H\x1b[2J"
    for pc in range(16):
        ansi = ANSI_TO_PC.index(pc % 8)
        bg = (40 if pc < 8 else 100) + ansi
        fg = (30 if pc < 8 else 90) + ansi
        r, g, b = PC_RGB[pc]
        col = pc * 4 + 1
        out += b"\x1b[1;%dH\x1b[0;%dm    " % (col, bg)
        out += b"\x1b[2;%dH\x1b[0;%dm" % (col, fg) + block * 4
        out += b"\x1b[3;%dH\x1b[0;48;2;%d;%d;%dm    " % (col, r, g, b)
        out += b"\x1b[4;%dH\x1b[0;38;2;%d;%d;%dm" % (col, r, g, b) + block * 4
        if pc < 8:
            out += b"\x1b[5;%dH\x1b[0;1;%dm" % (col, fg) + block * 4
        out += b"\x1b[6;%dH\x1b[0;48;5;%dm    " % (col, ansi + (8 if pc >= 8 else 0))
    out += b"\x1b[0m"
    s.write(out)
    shot = s.settled_shot()
    rows = {}
    for row, name in ((1, "bg16"), (2, "fg16"), (3, "bg24"), (4, "fg24"), (5, "bold_fg"),
                      (6, "bg256")):
        rows[name] = [s.cell_colour(shot, row, pc * 4 + 2) for pc in range(8 if row == 5 else 16)]
    facts = {}
    for name, colours in rows.items():
        facts[name] = ["#%02x%02x%02x" % c for c in colours]
        want = PC_RGB[8:16] if name == "bold_fg" else PC_RGB[:len(colours)]
        facts[name + "_exact"] = sum(1 for a, b in zip(colours, want) if a == b)
    bold = rows["bold_fg"]
    facts["bold_is_bright"] = sum(1 for pc in range(8) if bold[pc] == rows["fg16"][pc + 8])
    facts["bold_is_normal"] = sum(1 for pc in range(8) if bold[pc] == rows["fg16"][pc])
    s.write(b"\x1b[0m\x1b[H\x1b[2J\x1b[?25h")
    return facts


# X key codes (Xvfb's keyboard), pressed as codes: a key sym such as KP_1 would make
# xdotool press Num_Lock around it, which some engines send as a key of its own (PF1).
KEYPAD = [("104", "Enter"), ("90", "0"), ("87", "1"), ("84", "5"), ("81", "9"),
          ("106", "/"), ("63", "*"), ("82", "-"), ("86", "+"), ("91", "."), ("36", "Return")]


def keypad(s):
    """What each keypad key sends with the keypad normal (ESC >) and in application mode
    (ESC =), with Num Lock on and off, pressed through XTEST into the focused window."""
    s.display.focus()
    facts = {}
    for numlock in (True, False):
        s.write(b"\x1b>")
        s.display.numlock(numlock)
        time.sleep(0.2)
        s.req("read", timeout=0.3, quiet=0.1)
        if s.display.numlock_state() != numlock:
            facts["numlock " + ("on" if numlock else "off")] = "could not be set"
            continue
        for mode, seq in (("normal", b"\x1b>"), ("application", b"\x1b=")):
            s.write(seq)
            time.sleep(0.1)
            s.req("read", timeout=0.2, quiet=0.1)
            sent = {}
            for key, label in KEYPAD:
                s.display.key(key)
                pieces = s.req("read", timeout=0.6, quiet=0.12)["pieces"]
                sent[label] = text(b"".join(bytes.fromhex(c) for _, c in pieces)) or "(nothing)"
            facts["%s, Num Lock %s" % (mode, "on" if numlock else "off")] = sent
    s.write(b"\x1b>")
    s.display.numlock(True)
    return facts


def all_facts(s, keys=True, log=print):
    facts = {"engine": s.engine.label, "env": s.hello["env"],
             "size": "%dx%d" % (s.hello["cols"], s.hello["rows"])}
    facts.update(answers(s))
    log("  answers: DA2 %s DA1 %s XTVERSION %s" % (facts["da2"], facts["da1"],
                                                   facts["xtversion"]))
    pixels = s.engine.kind == "x" and s.engine.visible
    if pixels:
        s.calibrate()
        facts["geometry"] = repr(s.geometry)
    facts.update(rep(s))
    if pixels:
        facts.update(erase(s))
        facts.update(palette(s))
        if keys:
            facts["keypad"] = keypad(s)
    return facts
