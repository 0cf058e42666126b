"""An engine whose cells can be read (libvterm through vterm_driver.c, xterm.js headless
through xtermjs_driver.js): the checker itself runs the program on a pty, feeds what it
writes to the engine and hands the engine's answers back to the program, as the agent does
inside an X terminal."""

import fcntl
import json
import os
import pty
import signal
import struct
import subprocess
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS, COLUMNS = 25, 80
CACHE = os.environ.get("ZIK_ENGINES_CACHE",
                       os.path.join(os.path.expanduser("~"), ".cache", "zik-engines"))


def cache_dir():
    """The cache (ZIK_ENGINES_CACHE, else ~/.cache/zik-engines, else one in /tmp)."""
    global CACHE
    try:
        os.makedirs(CACHE, exist_ok=True)
    except OSError:
        CACHE = os.path.join("/tmp", "zik-engines-%d" % os.getuid())
        os.makedirs(CACHE, exist_ok=True)
    return CACHE


def driver_command(engine):
    """The driver's command line, built or installed into the cache when needed."""
    cache_dir()
    if engine.name == "libvterm":
        source = os.path.join(HERE, "vterm_driver.c")
        binary = os.path.join(CACHE, "vterm_driver")
        if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
            subprocess.run(["cc", "-O2", "-Wall", "-o", binary, source, "-lvterm"], check=True)
        return [binary], {}
    if engine.name == "xtermjs":
        modules = os.path.join(CACHE, "node", "node_modules")
        if not os.path.exists(os.path.join(modules, "@xterm", "headless")):
            os.makedirs(os.path.join(CACHE, "node"), exist_ok=True)
            subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix",
                            os.path.join(CACHE, "node")] + engine.npm, check=True,
                           stdout=subprocess.DEVNULL)
        return ["node", os.path.join(HERE, "xtermjs_driver.js")], {"NODE_PATH": modules}
    raise ValueError(engine.name)


class PipeSession:
    def __init__(self, engine, log=None):
        self.engine = engine
        self.log = log or (lambda *a: None)
        self.driver = None
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.wlock = threading.Lock()  # the driver's input
        self.replies = []        # (time, bytes) from the engine
        self.dumps = []
        self.master = None
        self.child_pid = None
        self.output = bytearray()
        self.last_output = 0.0
        self.status = None
        self.hello = {"rows": ROWS, "cols": COLUMNS, "env": {"TERM": engine.term}}
        self.geometry = None

    def start(self):
        argv, env = driver_command(self.engine)
        self.driver = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       env=dict(os.environ, **env))
        threading.Thread(target=self._read_driver, daemon=True).start()
        return self

    def _read_driver(self):
        for line in self.driver.stdout:
            kind, _, rest = line.decode().rstrip("\n").partition(" ")
            with self.cond:
                if kind == "R":
                    data = bytes.fromhex(rest)
                    self.replies.append((time.monotonic(), data))
                    master = self.master
                    if master is not None:
                        try:
                            os.write(master, data)
                        except OSError:
                            pass
                elif kind == "D":
                    self.dumps.append(json.loads(rest))
                self.cond.notify_all()

    def _feed(self, data):
        with self.wlock:
            self.driver.stdin.write(b"O " + data.hex().encode() + b"\n")
            self.driver.stdin.flush()

    def write(self, data):
        self._feed(bytes(data))

    def query(self, data, until=None, timeout=1.0, quiet=0.0):
        with self.lock:
            self.replies = []
        start = time.monotonic()
        self._feed(bytes(data))
        deadline = start + timeout
        while time.monotonic() < deadline:
            time.sleep(0.002)
            with self.lock:
                got = list(self.replies)
            if got and quiet and time.monotonic() - got[-1][0] > quiet:
                break
        with self.lock:
            got, self.replies = self.replies, []
        return [(t - start, d) for t, d in got]

    def screen(self):
        with self.lock:
            n = len(self.dumps)
        with self.wlock:
            self.driver.stdin.write(b"S\n")
            self.driver.stdin.flush()
        with self.cond:
            if not self.cond.wait_for(lambda: len(self.dumps) > n, timeout=10):
                raise RuntimeError("%s did not print its screen" % self.engine.name)
            return self.dumps[-1]

    # -- the program
    def spawn(self, argv, env, cwd):
        pid, master = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        os.kill(pid, signal.SIGWINCH)
        with self.lock:
            self.replies = []
            self.master = master
            self.child_pid = pid
            self.output = bytearray()
            self.status = None
            self.last_output = time.monotonic()
        threading.Thread(target=self._pass_output, daemon=True).start()
        return pid

    def _pass_output(self):
        master = self.master
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if not data:
                break
            with self.lock:
                self.output += data
                self.last_output = time.monotonic()
            self._feed(data)
        _, status = os.waitpid(self.child_pid, 0)
        with self.lock:
            self.status = os.waitstatus_to_exitcode(status)
            self.master = None
        os.close(master)

    def inject(self, data):
        os.write(self.master, data)

    def child(self):
        with self.lock:
            return {"running": self.status is None, "status": self.status,
                    "bytes": len(self.output), "quiet": time.monotonic() - self.last_output}

    def program_output(self):
        with self.lock:
            return bytes(self.output)

    def answers(self):
        with self.lock:
            got, self.replies = self.replies, []
        return got

    def signal(self, number):
        os.kill(self.child_pid, number)

    def close(self):
        if self.child_pid and self.status is None:
            try:
                os.kill(self.child_pid, signal.SIGKILL)
            except OSError:
                pass
        if self.driver is not None:
            try:
                self.driver.stdin.close()
            except OSError:
                pass
            try:
                self.driver.wait(5)
            except subprocess.TimeoutExpired:
                self.driver.kill()
