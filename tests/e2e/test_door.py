"""The program as a BBS door: zikapp --door32 on the server end of a loopback telnet
connection, with a DOOR32.SYS written here, and this test as the caller's telnet client.
What the program sends is taken off the connection as a CP437 terminal would read it
(telnet's doubled 255 undone, each byte a CP437 character by Python's own codec) and shown
in a tmux pane, whose screen at every key wait must match the local run's model. The keys
go out as a telnet client sends them: CP437 bytes, 255 doubled, Enter as CR NUL or CR LF,
option negotiations and subnegotiations mixed in.

Also: zikapp --cp437 inside luit -encoding CP437, against the same model."""

import contextlib
import os
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import harness as h
import appdata as a

IAC = 0xFF

# What a client sends besides keys, one in front of each step in turn: nothing, IAC WILL
# TERMINAL-TYPE, a window size subnegotiation, IAC NOP, IAC DO ECHO, a terminal type
# subnegotiation, IAC AYT.
CLIENT_CHATTER = [b"", b"\xff\xfb\x18", b"\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", b"\xff\xf1",
                  b"\xff\xfd\x01", b"\xff\xfa\x18\x00ANSI-BBS\xff\xf0", b"\xff\xf6"]
ENTERS = [b"\r\x00", b"\r\n"]

# The pane shows what arrives on a FIFO, on a terminal without output processing (a BBS
# terminal takes LF as a plain line feed).
DISPLAY = """#!/bin/sh
stty raw -echo
%s
exec cat %s
"""


SGR = re.compile(rb"\x1b\[([0-9;]*)m")
PARTIAL = re.compile(rb"\x1b(\[[0-9;?]*)?$")


class BbsDisplay:
    """What a BBS terminal does that the pane (a VT terminal) does not, done to the bytes on
    their way to it: CSI 2J also homes the cursor there, and a reset (SGR 0) gives light grey
    on black rather than the default colours, so that SGR 1 alone then makes it white. The
    rest of what the door sends (SGR 1/22 with 30-37, no pending wrap with auto-wrap off)
    the pane shows alike."""

    def __init__(self, clear_homes=True):
        self.carry = b""
        self.clear_homes = clear_homes

    @staticmethod
    def _sgr(match):
        params = [p or b"0" for p in match.group(1).split(b";")]
        return b"\x1b[" + b";".join(p + b";37;40" if p == b"0" else p for p in params) + b"m"

    def feed(self, data):
        data = self.carry + data
        cut = PARTIAL.search(data)
        self.carry = data[cut.start():] if cut else b""
        data = data[:cut.start()] if cut else data
        if self.clear_homes:
            data = data.replace(b"\x1b[2J", b"\x1b[2J\x1b[H")
        return SGR.sub(self._sgr, data)


class TelnetScreenReader:
    """The caller's side of what the program sends: 255 255 is the byte 255, CR NUL a bare
    CR. Any other IAC is a command the program should not have sent."""

    def __init__(self):
        self.after_iac = False
        self.after_cr = False
        self.commands = []   # unexpected IAC sequences

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.after_iac:
                self.after_iac = False
                if b == IAC:
                    out.append(IAC)
                else:
                    self.commands.append(b)
                continue
            if b == IAC:
                self.after_iac = True
                continue
            if self.after_cr and b == 0:
                self.after_cr = False
                continue
            self.after_cr = b == 0x0D
            out.append(b)
        return bytes(out)


def telnet_keys(data, step_number):
    """A step's keys as a telnet client sends them. The model is given UTF-8; the caller's
    terminal sends the same characters in CP437."""
    raw = data.decode("utf-8").encode("cp437")
    raw = raw.replace(b"\xff", b"\xff\xff")
    raw = raw.replace(b"\r", ENTERS[step_number % len(ENTERS)])
    return CLIENT_CHATTER[step_number % len(CLIENT_CHATTER)] + raw


# Longer than the door's wait for the rest of a key that a network splits (500 ms).
DOOR_ESC_PAUSE = 0.7


class DoorRun:
    """One door run. Offers what harness.replay uses: wait_screen, send, wait_exit, files,
    label, exact. `args`: more options for the door; `minutes`, `emulation`: lines 9 and 10
    of the drop file. `split`: every escape sequence goes out a byte at a time, 100 ms
    apart, from a client with Nagle's algorithm on, as the internet may deliver it. `join`:
    a lone Esc goes out in one packet with the key after it."""

    def __init__(self, zikapp, label, args=(), minutes=45, emulation=1, split=False,
                 join=False, esc_gap=None, enter_for=None, vt_row=None):
        self.zikapp = os.path.abspath(zikapp)
        self.label = label
        self.args = list(args)
        self.minutes, self.emulation = minutes, emulation
        self.split, self.join = split, join
        # `esc_gap`: a lone Esc goes out alone, and the next key that many seconds later.
        # `enter_for`: step number -> the bytes of that step's Enter (default: CR NUL and
        # CR LF in turn). `vt_row`: the caller's terminal follows VT rules (CSI 2J does
        # not home the cursor), and the BBS left its cursor on that row.
        self.esc_gap, self.enter_for = esc_gap, enter_for
        self.gap_sent = False
        self.held = b""
        self.exact = False
        self.dir = tempfile.mkdtemp(prefix="zik-door-")
        self.node = os.path.join(self.dir, "node1")  # the BBS's per-node directory
        os.mkdir(self.node)
        self.fifo = os.path.join(self.dir, "screen")
        os.mkfifo(self.fifo)
        display = os.path.join(self.dir, "caller.sh")
        place = "printf '\\033[%d;1H'" % vt_row if vt_row else ""
        h.write_script(display, DISPLAY % (place, shlex.quote(self.fifo)))
        self.pane = h.TmuxRun(display, label=label)
        self.reader = TelnetScreenReader()
        self.display = BbsDisplay(clear_homes=vt_row is None)
        self.raw = bytearray()  # every byte the program sent
        self.proc = None
        self.client = None
        self.step = 0

    def __enter__(self):
        self.pane.start()
        self.screen_out = open(self.fifo, "wb", buffering=0)  # opens once cat has it
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.client = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
        listener.close()
        with open(os.path.join(self.node, "door32.sys"), "wb") as f:
            f.write(b"2\r\n%d\r\n38400\r\nTest BBS 1.0\r\n17\r\nJane Caller\r\njcaller\r\n"
                    b"20\r\n%d\r\n%d\r\n1\r\n" % (server.fileno(), self.minutes, self.emulation))
        # The BBS's own environment says nothing of the caller's terminal: neither a dumb
        # terminal nor 24-bit colour apply to it.
        env = dict(os.environ, TERM="dumb", COLORTERM="truecolor", LC_ALL="C.UTF-8")
        self.out_path = os.path.join(self.dir, "stdout")
        self.err_path = os.path.join(self.dir, "stderr")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([self.zikapp, "--door32", "door32.sys"] + self.args,
                                         cwd=self.node,
                                         pass_fds=[server.fileno()], stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, env=env)
        server.close()
        self.relay = threading.Thread(target=self._relay, daemon=True)
        self.relay.start()
        return self

    def _relay(self):
        while True:
            try:
                data = self.client.recv(65536)
            except OSError:
                break
            if not data:
                break
            self.raw += data
            shown = self.display.feed(self.reader.feed(data)).decode("cp437").encode("utf-8")
            try:
                self.screen_out.write(shown)
            except OSError:
                break

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.client:
            self.client.close()
        self.pane.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- what replay uses
    def wait_screen(self, expected, what, rows=None, cols=None, cursor=True,
                    timeout=h.SCREEN_TIMEOUT):
        return self.pane.wait_screen(expected, what, rows, cols, cursor, timeout)

    def send(self, step):
        kind = step[0]
        if kind == "keys" and self.join and step[1] == h.ESC:
            self.held += telnet_keys(step[1], self.step)  # goes with the next key
        elif kind == "keys" and self.esc_gap is not None and step[1] == h.ESC:
            self.client.sendall(h.ESC)
            time.sleep(self.esc_gap)
            self.gap_sent = True  # the pause after it is taken
        elif kind == "keys":
            data, self.held = self.held + telnet_keys(step[1], self.step), b""
            if self.enter_for is not None:
                data = data.replace(ENTERS[self.step % len(ENTERS)], self.enter_for(self.step))
            if self.split:
                self._send_split(data)
            else:
                self.client.sendall(data)
        elif kind == "pause":
            if self.gap_sent:
                self.gap_sent = False
            elif not self.held:
                time.sleep(DOOR_ESC_PAUSE)
        elif kind == "break":
            self.client.sendall(CLIENT_CHATTER[self.step % len(CLIENT_CHATTER)] + h.BREAK_BYTE)
        else:
            raise ValueError(step)
        self.step += 1

    def _send_split(self, data):
        """Each escape sequence a byte at a time, 100 ms apart; the other bytes at once."""
        for i, piece in enumerate(re.split(rb"(\x1b[\[O]?[0-9;]*[A-Za-z~]?)", data)):
            if i % 2 == 0:
                if piece:
                    self.client.sendall(piece)
                continue
            for b in piece:
                self.client.sendall(bytes([b]))
                time.sleep(0.1)

    def wait_exit(self, timeout=h.SCREEN_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("%s: the door has not ended after %.1f s" % (self.label, timeout))

    def files(self):
        """The node directory's files but the drop file and the call log, each application
        under the name a local run gives it (the door keeps it under its call's name, which
        must be the spool's: SPOOLED_NAME). Anything else, a temporary file left behind
        included, keeps its own name and so fails a comparison with the model's files."""
        return spooled_files(self.node, exclude=("door32.sys",))

    def log(self):
        return call_log(self.node)

    def hang_up(self):
        self.client.shutdown(socket.SHUT_RDWR)
        self.client.close()
        self.client = None

    def stdio(self):
        with open(self.out_path, "rb") as f:
            out = f.read()
        with open(self.err_path, "rb") as f:
            err = f.read()
        return out, err


# What the door names a caller's application: date-time, node, handle made safe, and a
# "-2" and so on for a second call in the same second on the same node.
SPOOLED_NAME = re.compile(r"^(\d{8}-\d{6})-n(\d+)-([A-Za-z0-9_-]+?)(-\d+)?\.(ART|DIS|CUR)$")
LOCAL_NAMES = {"ART": "ZIK-APP.ART", "DIS": "ZIK-APP.DIS", "CUR": "ZIK-APP.CUR"}
CALL_LOG = "zikapp.log"


def spooled_files(directory, exclude=()):
    result = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if name in exclude or name == CALL_LOG or not os.path.isfile(path) or \
                os.path.islink(path):
            continue
        match = SPOOLED_NAME.match(name)
        key = LOCAL_NAMES[match.group(5)] if match else name
        assert key not in result, "two applications in %s: %r" % (directory, os.listdir(directory))
        with open(path, "rb") as f:
            result[key] = f.read()
    return result


def call_log(directory):
    """The spool log's lines, each split in its fields: date, time, "node", node, handle,
    kind, how the call ended, file."""
    path = os.path.join(directory, CALL_LOG)
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return [line.split(b" ") for line in f.read().splitlines()]


def check_wire(run, what):
    """The program sent CP437 bytes and telnet, nothing else: any 255 doubled (the 255 cells
    are blanks, which the writer may send as blanks of its choice)."""
    assert not run.reader.commands, "%s: the door sent telnet commands %s" % (
        what, run.reader.commands)
    assert not run.reader.after_iac, "%s: the output ends in a lone IAC" % what
    try:
        run.raw.decode("ascii")
        ascii_only = True
    except UnicodeDecodeError:
        ascii_only = False
    assert not ascii_only, "%s: no CP437 byte above 127 was sent (the logo needs them)" % what
    # CP437 one byte per cell: the UTF-8 of the shading blocks (E2 96 91-93) never appears.
    assert b"\xe2\x96" not in bytes(run.raw), "%s: UTF-8 was sent to a CP437 caller" % what


# An Artist whose real name has an accented letter (CP437 0x89) and a no-break space
# (CP437 0xFF, which telnet doubles in both directions).
DOOR_ANSWERS = dict(a.EXAMPLE_ANSWERS)
DOOR_ANSWERS["Artist"] = list(a.EXAMPLE_ANSWERS["Artist"])
DOOR_ANSWERS["Artist"][1] = "Zoë\u00a0Example"


def test_door_whole_run_matches_the_local_run(zikapp):
    steps = a.whole_run("Artist", DOOR_ANSWERS["Artist"], [b"x", b" ", h.ESC, b"q"])
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "the model took %d of %d steps" % (
        model.steps_taken, len(steps))
    with DoorRun(zikapp, "door Artist") as run:
        status, final, seen = h.replay(run, model, steps, "door run")
        assert status == 0 and model.status == 0, "door run: exit status %d, model %d" % (
            status, model.status)
        check_wire(run, "door run")
        got = run.files()
        assert got == model.files, "door run: files %r, the model's %r" % (got, model.files)
        name = a.FILE_NAMES["Artist"]
        assert b"Zo\x89\xffExample" in got[name], "door run: the name is not in CP437: %r" % (
            got[name])
        names = [n for n in os.listdir(run.node) if SPOOLED_NAME.match(n)]
        log = run.log()
        assert len(names) == 1 and names[0].endswith("-n1-jcaller.ART"), \
            "door run: the application is named %r" % names
        assert len(log) == 1 and log[0][2:] == [b"node", b"1", b"jcaller", b"ART", b"completed",
                                                names[0].encode()], \
            "door run: the call log reads %r" % log
        out, err = run.stdio()
        assert out == b"" and err == b"", "door run: wrote %r to stdout, %r to stderr" % (out, err)


def test_door_hang_up_mid_form_ends_the_run_and_leaves_no_application(zikapp):
    # The caller drops the line on the first form page, after two answers and part of a third.
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    cut = steps.index(h.keys(a.EXAMPLE_ANSWERS["Courier"][0])) + 4  # two answers, two Enters
    steps = steps[:cut] + [h.keys("abc")]
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "the model took %d of %d steps" % (
        model.steps_taken, len(steps))
    with DoorRun(zikapp, "door hang-up") as run:
        for i, step in enumerate(steps):
            expected = model.screen_before(i)
            if expected is not None and step != h.PAUSE:
                run.wait_screen(expected, "hang-up run, before step %d %s" % (
                    i, h.describe_step(step)))
            run.send(step)
        run.wait_screen(model.final_shown(), "hang-up run, the last screen before the hang-up",
                        cursor=False)
        started = time.monotonic()
        run.hang_up()
        status = run.wait_exit()
        assert status == 0, "hang-up: exit status %d" % status
        assert time.monotonic() - started < 2.0, "hang-up: the door took %.1f s to end" % (
            time.monotonic() - started)
        # A call broken off leaves no application behind (a local run leaves it empty).
        got = run.files()
        assert got == {} and model.files == {a.FILE_NAMES["Courier"]: b""}, \
            "hang-up: files %r, the model's %r" % (got, model.files)
        log = run.log()
        assert len(log) == 1 and log[0][5:] == [b"CUR", b"hung-up", b"-"], \
            "hang-up: the call log reads %r" % log


def test_door_break_key_from_the_caller_ends_the_run_at_once(zikapp):
    # Ctrl+\ on the caller's keyboard, behind a subnegotiation, on the second field.
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    cut = steps.index(h.keys(a.EXAMPLE_ANSWERS["Courier"][0])) + 3
    steps = steps[:cut] + [h.BREAK]
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)
    with DoorRun(zikapp, "door break") as run:
        status, final, seen = h.replay(run, model, steps, "door break")
        assert status == 0 and model.status == 0, "door break: exit status %d" % status
        got = run.files()
        assert got == {} and model.files == {a.FILE_NAMES["Courier"]: b""}, \
            "door break: files %r, the model's %r" % (got, model.files)


def test_door_keys_split_by_the_network_act_as_typed(zikapp):
    # Down, Down, Up, Down at the menu (Distro, Courier, Distro... as the model says), Left
    # in a field after "Pix": each key's bytes 100 ms apart. Esc in a field, and Esc at a
    # prompt, stand alone.
    answers = list(a.EXAMPLE_ANSWERS["Courier"])
    steps = [h.keys("x")] + [h.keys(k) for k in (h.DOWN, h.DOWN, h.UP, h.UP, h.DOWN)]
    steps += [h.keys(h.ENTER), h.keys("Pix"), h.keys(h.LEFT), h.keys("el"), h.keys(h.ENTER)]
    steps += [h.keys("Jane"), h.keys(h.ESC), h.PAUSE, h.keys(answers[1]), h.keys(h.ENTER)]
    steps += [h.keys("01/02/75\x1b[D5\r"), h.BREAK]
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "the model took %d of %d steps" % (
        model.steps_taken, len(steps))
    with DoorRun(zikapp, "door split keys", split=True) as run:
        run.client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 0)
        status, final, seen = h.replay(run, model, steps, "split keys")
        assert status == 0, "split keys: exit status %d" % status
        got = run.files()
        assert got == {} and model.files == {a.FILE_NAMES["Courier"]: b""}, \
            "split keys: files %r, the model's %r" % (got, model.files)


def test_door_esc_joined_with_the_next_key_is_esc_then_that_key(zikapp):
    # Esc and Q in one packet: in a field, the entry erased and then Q typed; at a prompt,
    # the prompt ended and Q the first key of the next thing.
    steps = [h.keys("x"), h.keys(h.ENTER), h.keys("Pixel"), h.keys(h.ESC), h.PAUSE,
             h.keys("Q"), h.keys(h.ENTER)]
    steps += [h.keys("Ann"), h.keys(h.ESC), h.PAUSE, h.keys("1"), h.keys(h.ENTER), h.BREAK]
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)
    # The screen between the Esc and its key is never on the caller's display.
    skip = {i for i in range(2, len(steps)) if steps[i - 1] == h.PAUSE}
    with DoorRun(zikapp, "door joined Esc", join=True) as run:
        for i, step in enumerate(steps):
            expected = model.screen_before(i)
            if expected is not None and step != h.PAUSE and i not in skip:
                run.wait_screen(expected, "joined Esc, before step %d %s" % (
                    i, h.describe_step(step)))
            run.send(step)
        assert run.wait_exit() == 0
        run.wait_screen(model.final_shown(), "joined Esc, final screen")
        got = run.files()
        assert got == {} and model.files == {a.FILE_NAMES["Artist"]: b""}, \
            "joined Esc: files %r, the model's %r" % (got, model.files)


def esc_then(answers):
    """The whole Artist run with an Esc typed before each of `answers`, which clears what
    was typed in the field first ("junk")."""
    full = list(a.EXAMPLE_ANSWERS["Artist"])
    full[:len(answers)] = answers
    steps = a.whole_run("Artist", full)
    out = []
    for step in steps:
        if step[0] == "keys" and step[1].decode("utf-8") in answers:
            out += [h.keys("junk"), h.keys(h.ESC), h.PAUSE]
        out.append(step)
    return out


def run_with_skips(run, model, steps, what, skip_after_pause=True):
    """Each step after its screen but where the screen between an Esc and the key after
    it never reaches the caller's display; then the end, the final screen, the files."""
    skip = {i for i in range(1, len(steps)) if steps[i - 1] == h.PAUSE} if skip_after_pause \
        else set()
    for i, step in enumerate(steps):
        expected = model.screen_before(i)
        if expected is not None and step != h.PAUSE and i not in skip:
            run.wait_screen(expected, "%s, before step %d %s" % (what, i, h.describe_step(step)))
        run.send(step)
    assert run.wait_exit() == 0, "%s: exit status" % what
    run.wait_screen(model.final_shown(), "%s, final screen" % what)
    got = run.files()
    assert got == model.files, "%s: files %r, the model's %r" % (what, got, model.files)


def test_door_esc_then_a_word_beginning_with_o_is_that_word(zikapp):
    # Esc clears the field, then Oscar, Otto, Olga and OMG: ESC O is no prefix in the door
    # (but for F1-F4), whether the word comes in the Esc's packet or 200 ms after it.
    steps = esc_then(["Oscar", "Otto", "Olga", "OMG"])
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)
    assert b"HaNDLe \xfa\xfa Oscar\r\n" in model.files[a.FILE_NAMES["Artist"]]
    with DoorRun(zikapp, "door Esc Oscar joined", join=True) as run:
        run_with_skips(run, model, steps, "Esc and O words in one packet")
    with DoorRun(zikapp, "door Esc Oscar 200 ms", esc_gap=0.2) as run:
        run_with_skips(run, model, steps, "Esc and O words 200 ms apart")


def test_door_cr_nul_and_a_later_lf_are_two_enters(zikapp):
    # "a" ended by CR NUL; 100 ms later an empty answer ended by LF alone; then "b", "c".
    answers = list(a.EXAMPLE_ANSWERS["Courier"])
    answers[:4] = ["a", "", "b", "c"]
    steps = a.whole_run("Courier", answers)
    first = steps.index(h.keys("a"))
    lf_step = first + 2  # the empty answer's Enter
    assert steps[lf_step] == h.keys(h.ENTER) and steps[first + 1] == h.keys(h.ENTER)
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)

    def enter(step_number):
        return b"\n" if step_number == lf_step else b"\r\0"

    with DoorRun(zikapp, "door CR NUL then LF", enter_for=enter) as run:
        for i, step in enumerate(steps):
            expected = model.screen_before(i)
            if i == lf_step:
                time.sleep(0.1)  # no look at the screen: the LF 100 ms after the CR NUL
            elif expected is not None:
                run.wait_screen(expected, "CR NUL then LF, before step %d %s" % (
                    i, h.describe_step(step)))
            run.send(step)
        assert run.wait_exit() == 0
        got = run.files()
        assert got == model.files, "CR NUL then LF: files %r, the model's %r" % (
            got, model.files)


def test_door_on_a_vt_terminal_with_the_cursor_left_low_matches_the_model(zikapp):
    # The caller's terminal keeps the cursor where it is on CSI 2J (xterm, tmux, PuTTY),
    # and the BBS left it on row 20: every screen must still be the model's.
    steps = a.whole_run("Distro", a.EXAMPLE_ANSWERS["Distro"])
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)
    with DoorRun(zikapp, "door VT row 20", vt_row=20) as run:
        status, final, seen = h.replay(run, model, steps, "VT terminal, cursor on row 20")
        assert status == 0
        got = run.files()
        assert got == model.files, "VT row 20: files %r, the model's %r" % (got, model.files)


def test_door_with_the_most_time_a_drop_file_can_give_runs_normally(zikapp):
    # Line 9 of 2,147,483,647 minutes: no limit the caller could reach, no overflow.
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)
    with DoorRun(zikapp, "door huge time left", minutes=2147483647) as run:
        status, final, seen = h.replay(run, model, steps, "line 9 of 2147483647")
        assert status == 0, "huge time left: exit status %d" % status
        got = run.files()
        assert got == model.files, "huge time left: files %r, the model's %r" % (
            got, model.files)
        assert [line[6] for line in run.log()] == [b"completed"], run.log()


@contextlib.contextmanager
def script_run(label, script):
    """A tmux run of a shell script, `script(work)` its text, written in a scratch
    directory `work` of its own that is removed afterwards."""
    work = tempfile.mkdtemp(prefix="zik-script-")
    try:
        path = h.write_script(os.path.join(work, "run.sh"), script(work))
        with h.TmuxRun(path, label=label) as run:
            yield run
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_door_drop_file_of_a_local_connection_is_a_local_run(zikapp):
    # Type 0: the sysop at the console. The keys and the screen are the terminal's.
    steps = [h.keys("x"), h.keys(h.DOWN), h.keys(h.ENTER)] + h.answer("Pixel") + [h.BREAK]
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)
    script = lambda work: ("#!/bin/sh\nprintf '0\\r\\n0\\r\\n' > door32.sys\n"
                           "exec %s --door32 door32.sys\n" % shlex.quote(os.path.abspath(zikapp)))
    with script_run("local door", script) as run:
        status, final, seen = h.replay(run, model, steps, "local door")
        assert status == 0, "local door: exit status %d" % status
        h.check_restored(run, "local door")
        got = {k: v for k, v in run.files().items() if k != "door32.sys"}
        assert got == model.files, "local door: files %r, the model's %r" % (got, model.files)


def luit_run(zikapp, label, program_line):
    """A whole Distro run of `program_line` (a shell command line) inside luit -encoding
    CP437 in tmux: luit turns the program's CP437 into the pane's UTF-8 and the pane's keys
    into CP437. The screens and the file must be the local run's."""
    answers = list(a.EXAMPLE_ANSWERS["Distro"])
    answers[0] = "Café"
    steps = a.whole_run("Distro", answers)
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)
    script = lambda work: "#!/bin/sh\nexec luit -encoding CP437 -- %s\n" % program_line(work)
    with script_run(label, script) as run:
        status, final, seen = h.replay(run, model, steps, label)
        assert status == 0, "%s: exit status %d" % (label, status)
        got = run.files()
        assert got == model.files, "%s: files %r, the model's %r" % (label, got, model.files)
        assert b"Caf\x82" in got[a.FILE_NAMES["Distro"]], "%s: é is not CP437 0x82" % label


def test_cp437_option_inside_luit_matches_the_local_run(zikapp):
    luit_run(zikapp, "luit --cp437",
             lambda work: "%s --cp437" % shlex.quote(os.path.abspath(zikapp)))


def test_cp437_locale_inside_luit_matches_the_local_run(zikapp):
    # Without the option: a locale whose character set is IBM437, made for the test. Only
    # the program sees it; luit itself stays in the pane's UTF-8.
    def line(work):
        locales = os.path.join(work, "locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-f", "IBM437", "-i", "en_US",
                               os.path.join(locales, "en_US.IBM437")], capture_output=True)
        assert made.returncode == 0, "localedef could not make an IBM437 locale (exit %d; " \
            "the locales package has its sources): %s" % (
                made.returncode, made.stderr.decode(errors="replace"))
        # localedef leaves a directory behind even when it fails: the locale must also load.
        env = dict(os.environ, LOCPATH=locales, LC_ALL="en_US.IBM437")
        charmap = subprocess.run(["locale", "charmap"], env=env, capture_output=True)
        assert charmap.stdout.decode(errors="replace").strip() == "IBM437" and \
            not charmap.stderr, "the IBM437 locale made by localedef does not load: " \
            "locale charmap says %r, %r" % (charmap.stdout, charmap.stderr)
        return "env LOCPATH=%s LC_ALL=en_US.IBM437 %s" % (
            shlex.quote(locales), shlex.quote(os.path.abspath(zikapp)))
    luit_run(zikapp, "luit IBM437 locale", line)


if __name__ == "__main__":
    h.main(globals())
