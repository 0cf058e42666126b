"""One terminal engine running the agent: an X engine in its own Xvfb display, its window
found and its cells located in the screenshots."""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import xdisplay

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLUMNS = 25, 80


class Geometry:
    """Where the cells are on the screenshots: the top left pixel and a cell's size."""

    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h

    def cell_box(self, row, col):
        """Pixels of a cell (1-based)."""
        return (self.x + (col - 1) * self.w, self.y + (row - 1) * self.h, self.w, self.h)

    def __repr__(self):
        return "cells of %dx%d px from (%d, %d)" % (self.w, self.h, self.x, self.y)


class XSession:
    def __init__(self, engine, log=None):
        self.engine = engine
        self.log = log or (lambda *a: None)
        self.display = None
        self.proc = None
        self.dbus = None
        self.conn = None
        self.stream = None
        self.dir = xdisplay.tempdir("zik-engine-")
        self.geometry = None
        self.hello = None

    def start(self, timeout=30):
        self.display = xdisplay.Display().start()
        env = dict(self.display.env)
        env.update(self.engine.env)
        env["HOME"] = os.path.join(self.dir, "home")
        os.makedirs(env["HOME"], exist_ok=True)
        env["XDG_CONFIG_HOME"] = os.path.join(env["HOME"], ".config")
        env["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "run")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        env["LC_ALL"] = env["LANG"] = "C.UTF-8"
        for name in ("TERM", "COLORTERM", "TMUX", "STY", "XTERM_VERSION", "VTE_VERSION"):
            env.pop(name, None)
        if self.engine.dbus:
            out = subprocess.run(["dbus-launch", "--sh-syntax"], env=env, capture_output=True,
                                 text=True, timeout=20, check=True).stdout
            for line in out.splitlines():
                if line.startswith("DBUS_SESSION_BUS_ADDRESS="):
                    env["DBUS_SESSION_BUS_ADDRESS"] = line.split("=", 1)[1].rstrip(";").strip("'")
                if line.startswith("DBUS_SESSION_BUS_PID="):
                    self.dbus = int(line.split("=", 1)[1].rstrip(";"))
        path = os.path.join(self.dir, "agent.sock")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(1)
        listener.settimeout(timeout)
        inner = [sys.executable, os.path.join(HERE, "agent.py"), path]
        argv = self.engine.argv(inner)
        self.log("starting " + " ".join(argv))
        self.proc = subprocess.Popen(argv, env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(self.dir, "engine.log"), "wb"),
                                     stderr=subprocess.STDOUT, start_new_session=True)
        try:
            self.conn, _ = listener.accept()
        except socket.timeout:
            raise RuntimeError("%s did not start its command within %d s; its log:\n%s" % (
                self.engine.name, timeout, self.engine_log()))
        finally:
            listener.close()
        self.stream = self.conn.makefile("rwb")
        self.hello = self.req("hello")
        time.sleep(self.engine.settle + 0.5)  # the window comes up
        if (self.hello["rows"], self.hello["cols"]) != (ROWS, COLUMNS):
            self.fit()
        # Focused, as a terminal in use is: some engines blink text only then.
        try:
            self.display.focus()
        except RuntimeError as e:
            self.log("no focus: %s" % e)
        return self

    def fit(self, tries=6):
        """Resizes the window until the terminal is 80 x 25 (an engine that takes no size
        in cells from its command line)."""
        for _ in range(tries):
            wins = self.display.windows()
            if not wins:
                return
            wid, _, _, width, height = wins[0]
            rows, cols = self.hello["rows"], self.hello["cols"]
            if (rows, cols) == (ROWS, COLUMNS):
                return
            new_w = int(width * (COLUMNS + 0.5) / cols)
            new_h = int(height * (ROWS + 0.5) / rows)
            self.display.xdotool("windowsize", str(wid), str(new_w), str(new_h), check=False)
            time.sleep(1.0)
            self.hello = self.req("hello")
        self.log("%s stays at %dx%d" % (self.engine.name, self.hello["cols"], self.hello["rows"]))

    def engine_log(self):
        try:
            with open(os.path.join(self.dir, "engine.log"), "rb") as f:
                return f.read()[-2000:].decode(errors="replace")
        except OSError:
            return ""

    def req(self, op, **kw):
        kw["op"] = op
        self.stream.write((json.dumps(kw) + "\n").encode())
        self.stream.flush()
        line = self.stream.readline()
        if not line:
            raise RuntimeError("the agent in %s went away" % self.engine.name)
        reply = json.loads(line)
        if "error" in reply:
            raise RuntimeError("agent: " + reply["error"])
        return reply

    def write(self, data):
        self.req("write", data=bytes(data).hex())

    def query(self, data, until=None, timeout=1.0, quiet=0.0):
        reply = self.req("query", data=bytes(data).hex(), until=until.hex() if until else None,
                         timeout=timeout, quiet=quiet)
        return [(t, bytes.fromhex(c)) for t, c in reply["pieces"]]

    def close(self):
        if self.stream is not None:
            try:
                self.req("quit")
            except Exception:
                pass
        if self.proc is not None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        if self.dbus:
            try:
                os.kill(self.dbus, signal.SIGTERM)
            except OSError:
                pass
        if self.display is not None:
            self.display.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- pixels
    def settled_shot(self, timeout=3.0):
        """A screenshot once the screen has stopped changing (two alike in a row), or the
        last one after `timeout`."""
        time.sleep(self.engine.settle)
        last = self.display.shoot()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.08)
            shot = self.display.shoot()
            if shot.data == last.data:
                return shot
            last = shot
        return last

    def calibrate(self, tries=4):
        """Finds the cells: the top left and bottom right cells painted in reverse video
        on a cleared screen, against the same screen without them. The two marks must
        be boxes of one cell's size, or it is tried again (a window still coming up)."""
        rows, cols = self.hello["rows"], self.hello["cols"]
        why = ""
        for _ in range(tries):
            self.write(b"\x1b[?25l\x1b[0m\x1b[H\x1b[2J")
            blank = self.settled_shot()
            self.write(b"\x1b[7m\x1b[1;1H \x1b[%d;%dH \x1b[0m\x1b[H" % (rows, cols))
            marked = self.settled_shot()
            points = []
            n = blank.size
            for y in range(blank.height):
                a = blank.row_bytes(0, y, blank.width)
                b = marked.row_bytes(0, y, blank.width)
                if a == b:
                    continue
                for x in range(blank.width):
                    if a[x * n:x * n + 3] != b[x * n:x * n + 3]:
                        points.append((x, y))
            self.write(b"\x1b[H\x1b[2J\x1b[?25h")
            if not points:
                why = "the marked cells did not show"
                continue
            x0 = min(p[0] for p in points)
            x1 = max(p[0] for p in points)
            y0 = min(p[1] for p in points)
            y1 = max(p[1] for p in points)
            w, h = (x1 - x0 + 1) / cols, (y1 - y0 + 1) / rows
            first = [p for p in points if p[0] < x0 + w * 2 and p[1] < y0 + h * 2]
            fw = max(p[0] for p in first) - x0 + 1 if first else 0
            fh = max(p[1] for p in first) - y0 + 1 if first else 0
            if abs(fw - w) < 0.6 and abs(fh - h) < 0.6 and len(first) * 2 >= len(points) - 2:
                self.geometry = Geometry(x0, y0, int(round(w)), int(round(h)))
                return self.geometry
            why = "marks of %dx%d px for cells of %.1fx%.1f" % (fw, fh, w, h)
            time.sleep(0.5)
        raise RuntimeError("%s: cells not found: %s" % (self.engine.name, why))

    def cells(self, shot, rows=ROWS, cols=COLUMNS, margin=(0, 0)):
        """Each cell's pixels (bytes), rows x cols, 0-based lists. With `margin`, that many
        pixels (across, down) at each edge are left out: some engines let a glyph reach a
        pixel or two into the next cell, and which of the two is drawn last depends on the
        order of updates."""
        g = self.geometry
        mx, my = margin
        out = []
        for r in range(rows):
            line = []
            y = g.y + r * g.h + my
            for c in range(cols):
                line.append(shot.box(g.x + c * g.w + mx, y, g.w - 2 * mx, g.h - 2 * my))
            out.append(line)
        return out

    def cell_colour(self, shot, row, col):
        """The colour of a cell's centre (1-based)."""
        x, y, w, h = self.geometry.cell_box(row, col)
        return shot.pixel(x + w // 2, y + h // 2)

    def cell_ink(self, shot, row, col, background):
        """How many of a cell's pixels are not the background colour."""
        x, y, w, h = self.geometry.cell_box(row, col)
        n = 0
        for dy in range(h):
            for dx in range(w):
                if shot.pixel(x + dx, y + dy) != background:
                    n += 1
        return n

    # -- the program, run by the agent between the engine and the checker
    def spawn(self, argv, env, cwd):
        return self.req("spawn", argv=argv, env=env, cwd=cwd)["pid"]

    def inject(self, data):
        self.req("inject", data=bytes(data).hex())

    def child(self):
        return self.req("child")

    def program_output(self):
        return bytes.fromhex(self.req("output")["data"])

    def answers(self):
        return [(t, bytes.fromhex(c)) for t, c in self.req("answers")["pieces"]]

    def signal(self, number):
        self.req("signal", signal=number)
