"""Callers sharing a door: two at once on two nodes, and one after another on one, every
one's application kept byte-exact under a name of its own in one spool directory, none
refused, a log line per call, and a call broken off leaving no application. Half of the
callers come through a stand-in for a BBS that relays plain bytes (tests/tools/
door_relay.py, the door with --socket raw), the others on their own telnet connection."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import harness as h
import appdata as a
from test_door import SPOOLED_NAME, LOCAL_NAMES, spooled_files, call_log

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import door_relay  # noqa: E402

# Between two steps: long enough for the door to take each key as typed, not a race.
STEP_GAP = 0.03
ESC_GAP = 0.7


class Caller:
    """One call to the door: the drop file in the node's own directory, the door started
    there with `--spool SPOOL`, this object as the caller's telnet client. `relay`: through
    the relaying stand-in (door with --socket raw); otherwise on the telnet connection."""

    def __init__(self, zikapp, base, spool, node, alias, relay=False, started_in_spool=False):
        self.node_dir = os.path.join(base, "node%d" % node)
        os.makedirs(self.node_dir, exist_ok=True)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.client = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
        listener.close()
        self.relay = None
        args = []
        if relay:
            self.relay = door_relay.Relay(server)
            door_socket = self.relay.start()
            args = ["--socket", "raw"]
        else:
            door_socket = server
        fd = door_socket.fileno()
        with open(os.path.join(self.node_dir, "door32.sys"), "wb") as f:
            f.write(door_relay.drop_file(fd, node, alias.encode()))
        self.err = tempfile.TemporaryFile()
        # `started_in_spool`: as Synchronet starts a door, in its start-up directory, which
        # is then the spool without --spool; otherwise in the node's directory with --spool.
        cwd = spool
        if not started_in_spool:
            cwd, args = self.node_dir, ["--spool", spool] + args
        self.proc = subprocess.Popen(
            [os.path.abspath(zikapp), "--door32", os.path.join(self.node_dir, "door32.sys")]
            + args, cwd=cwd, pass_fds=[fd], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self.err)
        if not relay:
            server.close()
        self.received = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = self.client.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.received += data

    def type(self, steps):
        for step in steps:
            if step == h.PAUSE:
                time.sleep(ESC_GAP)
                continue
            assert step[0] == "keys", step
            data = step[1].decode("utf-8").encode("cp437")
            self.client.sendall(data.replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\0"))
            time.sleep(STEP_GAP)

    def hang_up(self):
        self.client.shutdown(socket.SHUT_RDWR)
        self.client.close()

    def wait(self, timeout=30):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("the door on %s has not ended" % self.node_dir)
        self.err.seek(0)
        return status, self.err.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        with_ignored(self.client.close)
        if self.relay:
            self.relay.close()


def with_ignored(call):
    try:
        call()
    except OSError:
        pass


def artist(handle, real_name):
    answers = list(a.EXAMPLE_ANSWERS["Artist"])
    answers[0], answers[1] = handle, real_name
    return answers


def test_two_callers_at_once_and_one_after_another_all_kept(zikapp):
    base = tempfile.mkdtemp(prefix="zik-spool-")
    spool = os.path.join(base, "spool")
    os.mkdir(spool)
    callers = []
    try:
        # The first caller fills in the whole form and stays on the closing screens while
        # a second caller, on node 2 through the relaying BBS, does the same (both doors
        # started in the spool, the default); a third, on node 3, hangs up on the first
        # page meanwhile; a fourth, the second's handle on node 2, calls right after.
        one_steps = a.whole_run("Artist", artist("Pixel", "Ann Example"))
        # A no-break space (CP437 255) in the relayed caller's name.
        two_answers = list(a.EXAMPLE_ANSWERS["Distro"])
        two_answers[1] = "Jane\u00a0Doe"
        two_steps = a.whole_run("Distro", two_answers)
        models = {"one": h.Model(zikapp, one_steps), "two": h.Model(zikapp, two_steps)}
        one = Caller(zikapp, base, spool, 1, "Pixel", started_in_spool=True)
        callers.append(one)
        one.type(one_steps[:-3])  # up to the closing screens: the file is complete
        two = Caller(zikapp, base, spool, 2, "Zoe", relay=True, started_in_spool=True)
        callers.append(two)
        broken = Caller(zikapp, base, spool, 3, "Gone", relay=True)
        callers.append(broken)
        courier = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
        broken.type(courier[:6])
        two.type(two_steps)
        broken.hang_up()
        one.type(one_steps[-3:])
        results = {name: c.wait() for name, c in (("one", one), ("two", two), ("broken", broken))}
        for name, (status, err) in results.items():
            assert status == 0 and err == b"", "%s: status %d, stderr %r" % (name, status, err)
        # And one after another on one node: the second caller's handle again, at once.
        again = Caller(zikapp, base, spool, 2, "Zoe", relay=True)
        callers.append(again)
        again.type(two_steps)
        status, err = again.wait()
        assert status == 0 and err == b"", "again: status %d, stderr %r" % (status, err)

        names = sorted(n for n in os.listdir(spool) if n != "zikapp.log")
        assert all(SPOOLED_NAME.match(n) for n in names), "spool holds %r" % names
        by_node = {}
        for n in names:
            by_node.setdefault(SPOOLED_NAME.match(n).group(2), []).append(n)
        assert sorted(len(v) for v in by_node.values()) == [1, 2] and "3" not in by_node, \
            "applications per node: %r (the broken-off call on node 3 leaves none)" % by_node
        for n in names:
            with open(os.path.join(spool, n), "rb") as f:
                got = f.read()
            node = SPOOLED_NAME.match(n).group(2)
            model = models["one" if node == "1" else "two"]
            expected = model.files[LOCAL_NAMES[SPOOLED_NAME.match(n).group(5)]]
            assert got == expected, "%s: %r, the model's %r" % (n, got, expected)
        assert b"Jane\xffDoe" in got, "the relayed 255 was not kept as one byte: %r" % got
        log = call_log(spool)
        ends = sorted((line[3], line[5], line[6]) for line in log)
        assert ends == [(b"1", b"ART", b"completed"), (b"2", b"DIS", b"completed"),
                        (b"2", b"DIS", b"completed"), (b"3", b"CUR", b"hung-up")], \
            "the call log reads %r" % log
        assert sorted(line[7].decode() for line in log if line[7] != b"-") == names, \
            "the log names %r, the spool holds %r" % ([line[7] for line in log], names)
        # The node directories hold nothing but their drop files.
        for c in callers:
            assert os.listdir(c.node_dir) == ["door32.sys"], "%s holds %r" % (
                c.node_dir, os.listdir(c.node_dir))
    finally:
        for c in callers:
            c.close()
        shutil.rmtree(base, ignore_errors=True)


def test_a_spool_that_is_missing_is_reported_as_the_file_is_and_the_words_stay(zikapp):
    # --spool names a directory that is not there: the application's file cannot be made,
    # which the caller reads as a local run's user does (Error 76 at pgm-ctr: ...) and which
    # stays on the caller's screen until a key; stderr has the words, the status is 76.
    base = tempfile.mkdtemp(prefix="zik-spool-")
    caller = None
    try:
        caller = Caller(zikapp, base, os.path.join(base, "missing"), 1, "Pixel")
        caller.type([h.keys("x"), h.keys(h.ENTER)])  # the intro, then Artist at the menu
        deadline = time.monotonic() + 10
        while b"Error 76 at pgm-ctr: " not in bytes(caller.received):
            assert time.monotonic() < deadline and caller.proc.poll() is None, \
                "no error report reached the caller: %r" % bytes(caller.received[-200:])
            time.sleep(0.05)
        time.sleep(1.0)
        assert caller.proc.poll() is None, "the door ended with its error report for less than 1 s"
        pressed = time.monotonic()
        caller.client.sendall(b" ")
        status, err = caller.wait()
        assert time.monotonic() - pressed < 1.0, "a key ended the hold after %.1f s" % (
            time.monotonic() - pressed)
        assert status == 76, "missing spool: status %d" % status
        # The line of the failure, then the call's log line, which cannot be written there.
        lines = err.decode("ascii").splitlines()
        missing = os.path.join(base, "missing")
        assert len(lines) == 2 and lines[0].startswith("zikapp: cannot open %s/" % missing) and \
            lines[0].endswith("-n1-Pixel.ART: No such file or directory (error 76)") and \
            lines[1].endswith(" node 1 Pixel ART error-76 -"), "missing spool: stderr %r" % err
        assert os.listdir(caller.node_dir) == ["door32.sys"], os.listdir(caller.node_dir)
    finally:
        if caller:
            caller.close()
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    h.main(globals())
