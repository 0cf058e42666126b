"""A private X display (Xvfb) for a terminal engine, its screenshots read as pixels
(xwd's own format, read here without any imaging library), and key presses through
XTEST (xdotool)."""

import os
import shutil
import struct
import subprocess
import tempfile
import time


class Image:
    """A 24-bit screenshot: `pixel(x, y)` is (r, g, b)."""

    def __init__(self, width, height, stride, data, size=4):
        self.width, self.height, self.stride, self.data = width, height, stride, data
        self.size = size  # bytes per pixel

    def pixel(self, x, y):
        i = y * self.stride + x * self.size
        b, g, r = self.data[i], self.data[i + 1], self.data[i + 2]
        return (r, g, b)

    def row_bytes(self, x, y, width):
        i = y * self.stride + x * self.size
        return self.data[i:i + width * self.size]

    def box(self, x, y, w, h):
        """The pixels of a box as bytes, for comparing boxes."""
        return b"".join(self.row_bytes(x, y + dy, w) for dy in range(h))


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, version, fmt, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, stride, ncolors = fields[7], fields[11], fields[12], fields[19]
    if version != 7 or fmt != 2 or bits_per_pixel not in (24, 32) or byte_order != 0:
        raise RuntimeError("unexpected xwd image: version %d format %d %d bpp order %d" % (
            version, fmt, bits_per_pixel, byte_order))
    start = header_size + ncolors * 12
    return Image(width, height, stride, data[start:start + stride * height],
                 bits_per_pixel // 8)


class Display:
    def __init__(self, width=1400, height=1000):
        self.width, self.height = width, height
        self.proc = None
        self.number = None
        self.env = None

    def start(self):
        for needed in ("Xvfb", "xwd", "xdotool"):
            if not shutil.which(needed):
                raise RuntimeError("%s is not installed (run.py --install installs it)" % needed)
        for number in range(140, 240):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or \
                    os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.proc = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (self.width, self.height),
                 "-nolisten", "tcp", "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    break
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
            if self.proc.poll() is None and os.path.exists("/tmp/.X11-unix/X%d" % number):
                self.number = number
                self.env = dict(os.environ, DISPLAY=":%d" % number)
                self.env.pop("WAYLAND_DISPLAY", None)
                return self
            self.proc = None
        raise RuntimeError("no X display could be started")

    def stop(self):
        if self.proc is not None:
            self.proc.kill()
            self.proc.wait()
            self.proc = None

    def shoot(self):
        out = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True,
                             timeout=20, check=True)
        return read_xwd(out.stdout)

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=20, check=check).stdout

    def windows(self):
        """Visible windows as (id, x, y, width, height), largest first (xdotool only:
        x11-utils would take luit away, which the e2e tests need)."""
        out = self.xdotool("search", "--onlyvisible", "--name", "", check=False)
        found = []
        for wid in out.split():
            info = self.xdotool("getwindowgeometry", "--shell", wid, check=False)
            values = dict(line.split("=", 1) for line in info.splitlines() if "=" in line)
            try:
                geometry = tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            except (KeyError, ValueError):
                continue
            if geometry[2] > 20 and geometry[3] > 20:
                found.append((int(wid),) + geometry)
        found.sort(key=lambda w: -w[3] * w[4])
        return found

    def focus(self):
        """Gives the keyboard to the largest window (there is no window manager here)."""
        wins = self.windows()
        if not wins:
            raise RuntimeError("no window to type into")
        wid = wins[0][0]
        self.xdotool("windowfocus", "--sync", str(wid), check=False)
        self.xdotool("mousemove", str(wins[0][1] + 10), str(wins[0][2] + 10), check=False)
        return wid

    def key(self, *names, delay=30):
        self.xdotool("key", "--delay", str(delay), *names)

    def numlock(self, on=True):
        """Turns Num Lock on or off (the keypad digits send digits only with it on)."""
        out = subprocess.run(["xset", "q"], env=self.env, capture_output=True, text=True,
                             timeout=20).stdout if shutil.which("xset") else ""
        state = "Num Lock:    on" in out
        if out and state != on:
            self.key("Num_Lock")


def tempdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)
