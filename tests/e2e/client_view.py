"""What a tmux pane shows, read from a client attached to it.

`capture-pane` reports each row only up to the last cell ever written on it: cells erased
in a colour beyond that point (EL, ECH, ED) come back empty. A read-only client attached
on a pty of our own is drawn every cell of the pane, erased ones included; this module
keeps that client and interprets what tmux draws to it (xterm-256color, so cursor moves,
SGR, EL, ECH and ED in the current background), with the capture's own colour reading.
"""

import fcntl
import os
import select
import struct
import subprocess
import termios
import threading


class ClientView:
    def __init__(self, socket, width, height, sgr, cell):
        """`sgr`: a fresh colour state (harness._Sgr) that reads SGR as the capture does;
        `cell`: the harness's Cell class, for erased cells."""
        self.width, self.height = width, height
        self.sgr, self.cell_class = sgr, cell
        self.cells = [[None] * width for _ in range(height)]  # None: nothing drawn yet
        self.row = self.col = 0
        self.pending = b""
        self.lock = threading.Lock()
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", height, width, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        self.master = master
        # Without this tmux draws 24-bit colours to the client as the nearest of 256.
        subprocess.run(["tmux", "-S", socket, "set", "-as", "terminal-features",
                        ",xterm-256color:RGB"], check=True, capture_output=True, timeout=20)
        self.process = subprocess.Popen(["tmux", "-S", socket, "attach", "-r"], stdin=slave,
                                        stdout=slave, stderr=slave, env=env,
                                        start_new_session=True)
        os.close(slave)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.reader.join(timeout=2)
        os.close(self.master)

    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.2)
                if not ready:
                    if self.process.poll() is not None:
                        return
                    continue
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self._feed(data)

    def fill_unknown(self, rows):
        """`rows` from the capture with the cells it could not report taken from the
        client (those the client has not been drawn either stay unknown)."""
        with self.lock:
            for r, row in enumerate(rows[:self.height]):
                for c, cell in enumerate(row[:self.width]):
                    if not cell.known and self.cells[r][c] is not None:
                        row[c] = self.cells[r][c]
        return rows

    # -- the interpreter
    def _erase(self, row, first, last):
        blank = self.sgr.cell(" ")
        blank.blink = False
        for c in range(max(first, 0), min(last, self.width - 1) + 1):
            self.cells[row][c] = blank

    def _csi(self, params, final):
        if params[:1] in ("?", ">", "=", "<") or any(ch in params for ch in " !\"$'"):
            return  # modes, queries and cursor styles draw nothing
        numbers = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else []

        def arg(i, default=1):
            return numbers[i] if i < len(numbers) and numbers[i] > 0 else default

        if final == "m":
            self.sgr.apply(params)
        elif final in "Hf":
            self.row = min(arg(0), self.height) - 1
            self.col = min(arg(1), self.width) - 1
        elif final == "G":
            self.col = min(arg(0), self.width) - 1
        elif final == "d":
            self.row = min(arg(0), self.height) - 1
        elif final == "A":
            self.row = max(self.row - arg(0), 0)
        elif final == "B":
            self.row = min(self.row + arg(0), self.height - 1)
        elif final == "C":
            self.col = min(self.col + arg(0), self.width - 1)
        elif final == "D":
            self.col = max(self.col - arg(0), 0)
        elif final == "K":
            mode = numbers[0] if numbers else 0
            first, last = {0: (self.col, self.width - 1), 1: (0, self.col),
                           2: (0, self.width - 1)}.get(mode, (1, 0))
            self._erase(self.row, first, last)
        elif final == "X":
            self._erase(self.row, self.col, self.col + arg(0) - 1)
        elif final == "J":
            mode = numbers[0] if numbers else 0
            if mode in (2, 3):
                rows = range(self.height)
            elif mode == 0:
                self._erase(self.row, self.col, self.width - 1)
                rows = range(self.row + 1, self.height)
            else:
                self._erase(self.row, 0, self.col)
                rows = range(self.row)
            for r in rows:
                self._erase(r, 0, self.width - 1)
        elif final == "r":
            self.row = self.col = 0

    def _print(self, ch):
        if self.col >= self.width:
            return
        self.cells[self.row][self.col] = self.sgr.cell(ch)
        self.col += 1

    def _feed(self, data):
        data = self.pending + data
        i, n = 0, len(data)
        while i < n:
            b = data[i]
            if b == 0x1B:
                if i + 1 >= n:
                    break
                kind = data[i + 1]
                if kind == ord("["):
                    j = i + 2
                    while j < n and 0x20 <= data[j] <= 0x3F:
                        j += 1
                    if j >= n:
                        break
                    self._csi(data[i + 2:j].decode("latin-1"), chr(data[j]))
                    i = j + 1
                elif kind == ord("]"):  # OSC, up to BEL or ST
                    j = i + 2
                    while j < n and data[j] != 0x07 and data[j:j + 2] != b"\x1b\\":
                        j += 1
                    if j >= n:
                        break
                    i = j + (1 if data[j] == 0x07 else 2)
                elif kind in b"()*+":
                    if i + 2 >= n:
                        break
                    i += 3
                else:
                    i += 2
                continue
            if b == 0x0D:
                self.col = 0
            elif b == 0x0A:
                self.row = min(self.row + 1, self.height - 1)
            elif b == 0x08:
                self.col = max(self.col - 1, 0)
            elif b < 0x20 or b == 0x7F:
                pass
            else:
                length = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                if i + length > n:
                    break
                self._print(data[i:i + length].decode("utf-8", errors="replace"))
                i += length
                continue
            i += 1
        self.pending = data[i:]
