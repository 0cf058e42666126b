"""A private X display (Xvfb) for a terminal engine, its screenshots read as pixels
(xwd's own format, read here without any imaging library), and key presses through
XTEST (xdotool)."""

import os
import shutil
import struct
import subprocess
import tempfile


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
    pixels = bytearray(data[start:start + stride * height])
    if bits_per_pixel == 32:
        # The fourth byte is padding, which some engines' drawing fills and others leave:
        # only red, green and blue are compared.
        pixels[3::4] = bytes(len(pixels[3::4]))
    return Image(width, height, stride, bytes(pixels), bits_per_pixel // 8)


class Display:
    def __init__(self, width=1400, height=1000):
        self.width, self.height = width, height
        self.proc = None
        self.number = None
        self.env = None

    def start(self):
        for needed in ("Xvfb", "xwd", "xdotool"):
            if not shutil.which(needed):
                raise RuntimeError("%s is not installed (run.py installs it as root)" % needed)
        # Xvfb picks a free display itself and says which (several checks may run at once).
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number.isdigit() or self.proc.poll() is not None:
            self.stop()
            raise RuntimeError("no X display could be started")
        self.number = int(number)
        self.env = dict(os.environ, DISPLAY=":%d" % self.number)
        self.env.pop("WAYLAND_DISPLAY", None)
        return self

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
        # The root window is not one of them.
        found = [w for w in found if (w[3], w[4]) != (self.width, self.height)]
        found.sort(key=lambda w: -w[3] * w[4])
        return found

    def focus(self):
        """Gives the keyboard to the largest window (there is no window manager here)."""
        wins = self.windows()
        if not wins:
            raise RuntimeError("no window to type into")
        wid = wins[0][0]
        self.xdotool("windowfocus", "--sync", str(wid), check=False)
        # The pointer goes out of every window: over a tool bar it would raise a tooltip
        # over the first row.
        self.xdotool("mousemove", str(self.width - 1), str(self.height - 1), check=False)
        return wid

    def key(self, *names, delay=30):
        self.xdotool("key", "--delay", str(delay), *names)

    def numlock_state(self):
        if not shutil.which("xset"):
            return None
        out = subprocess.run(["xset", "q"], env=self.env, capture_output=True, text=True,
                             timeout=20).stdout
        return "Num Lock:    on" in out

    def numlock(self, on=True):
        """Turns Num Lock on or off (the keypad digits send digits only with it on)."""
        if self.numlock_state() != on:
            self.key("77")


def tempdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)
