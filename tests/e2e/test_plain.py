"""The plain mode (--plain, TERM=dumb): the questionnaire as lines of text. Whole runs of the
three applications through a pipe and at a terminal (TERM=dumb in tmux, the terminal in its
own line editing), each file byte for byte the full-screen run's; a table of edge answers
through both modes; every byte the plain mode writes free of escapes and controls; the
break and a signal at a prompt."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

import harness as h
import appdata as a

MENU_NUMBER = {"Artist": b"1", "Courier": b"2", "Distro": b"3"}


def full_screen_script(kind, answers):
    """The full-screen run's keys from a pipe (see the README's Scripted input)."""
    script = b"x\n" + b"".join(k + b"\n" for k in a.MENU_KEYS[kind]) + b"\n"
    i = 0
    for n, page in enumerate(a.PAGES[kind]):
        if n > 0:
            script += b"\n"  # the prompt between two pages
        for _ in range(page):
            script += answers[i] + b"\n"
            i += 1
    return script + b"\n" * 5  # the prompts after the last page and the completion page, the exit screens


def plain_lines(kind, answers, menu=None):
    """The plain run's lines: Enter for the intro, the menu's number, one answer per field,
    Enter for the completion text and each closing screen."""
    return [b""] + [menu or MENU_NUMBER[kind]] + list(answers) + [b""] * 4


def run_piped(zikapp, args, stdin, env=None):
    """Runs in a fresh directory; returns (status, stdout, stderr, {file: bytes})."""
    with tempfile.TemporaryDirectory(prefix="zik-plain-") as cwd:
        environment = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm-256color")
        environment.update(env or {})
        out = subprocess.run([os.path.abspath(zikapp)] + args, input=stdin, cwd=cwd,
                             capture_output=True, timeout=30, env=environment)
        files = {}
        for name in os.listdir(cwd):
            with open(os.path.join(cwd, name), "rb") as f:
                files[name] = f.read()
        return out.returncode, out.stdout, out.stderr, files


def check_text_only(data, line_end, what):
    """No ESC, and no control byte but the line ends, anywhere in `data`."""
    body = data.replace(line_end, b"")
    for i, byte in enumerate(body):
        if byte < 0x20 or byte == 0x7F:
            raise AssertionError("%s: control byte 0x%02x among the text, near %r" % (
                what, byte, body[max(0, i - 30):i + 10]))
    if line_end == b"\r\n":
        assert b"\n" not in data.replace(b"\r\n", b""), "%s: a bare LF" % what


# What a person hears, in this order (a few landmarks of each part of the run).
LANDMARKS = ["This is an Application Generator.", "Press Enter to go on.",
             "Application Generator", "Are you applying for:", "1. Artist", "2. Courier",
             "3. Distro", "page 1 of", "Handle (up to 24 characters):",
             "Real Name (up to 24 characters):", "Your application is saved as ZIK-APP.",
             "Good, now, zip up", "irectly to a member.", "The ZiK logo in large letters",
             "Prezident: ", "Seniors: ", "World Headquarters", "app generator coded by",
             "greets to anyone", "Press Enter to end."]


def check_landmarks(text, what):
    pos = 0
    for mark in LANDMARKS:
        found = text.find(mark, pos)
        assert found >= 0, "%s: %r missing (or out of order) after offset %d:\n%s" % (
            what, mark, pos, text)
        pos = found + len(mark)


def test_piped_runs_give_the_full_screen_files(zikapp):
    for kind in a.KINDS:
        answers = [s.encode() for s in a.EXAMPLE_ANSWERS[kind]]
        status, _, _, full = run_piped(zikapp, [], full_screen_script(kind, answers))
        assert status == 0 and full == {a.FILE_NAMES[kind]: a.example_file(kind)}, \
            "%s full-screen piped run: status %d, files %r" % (kind, status, full)
        for how, args, env in (("--plain", ["--plain"], None), ("TERM=dumb", [], {"TERM": "dumb"})):
            what = "%s plain run through a pipe (%s)" % (kind, how)
            status, out, err, files = run_piped(
                zikapp, args, b"\n".join(plain_lines(kind, answers)) + b"\n", env)
            assert status == 0, "%s: exit status %d, stderr %r" % (what, status, err)
            assert files == full, "%s: files differ from the full-screen run's\n  got %r\n" \
                "  expected %r" % (what, files, full)
            check_text_only(out, b"\n", what)
            text = out.decode("utf-8")
            check_landmarks(text, what)
            assert "%s application, page 1 of %d." % (kind, len(a.PAGES[kind])) in text, what
            assert err == b"", "%s: stderr %r" % (what, err)


# Edge answers: each row typed into one field of an Artist run (11 fields, one row each),
# as the bytes a pipe brings; the plain run must store what the full-screen run stores.
EDGE_ROWS = [
    ("too long", b"x" * 300),
    ("comma", b"Doe, Jane"),
    ("quoted comma", b'"Doe, Jane" and more'),
    ("unclosed quote", b'  "abc'),
    ("quote inside", b'a"b'),
    ("empty", b""),
    ("blanks and a tab", b"  \t "),
    ("CP437 letters", "Zoë Müller, Ångström".encode()),
    ("blanks kept at the end", b"  abc  "),
    ("Backspace and Right arrow", b"abx\x7f\x1b[Cc"),
    ("a letter outside CP437", "日本 ok".encode()),
]


def test_edge_answers_store_what_the_full_screen_run_stores(zikapp):
    typed = [row[1] for row in EDGE_ROWS]
    assert len(typed) == 11
    status, _, _, full = run_piped(zikapp, [], full_screen_script("Artist", typed))
    assert status == 0, "full-screen run: status %d" % status
    status, out, _, plain = run_piped(zikapp, ["--plain"],
                                      b"\n".join(plain_lines("Artist", typed)) + b"\n")
    assert status == 0, "plain run: status %d" % status
    name = a.FILE_NAMES["Artist"]
    full_lines = full[name].split(b"\r\n")
    plain_lines_ = plain[name].split(b"\r\n")
    assert len(full_lines) == len(plain_lines_), "line counts %d and %d" % (
        len(full_lines), len(plain_lines_))
    for i, (label, _) in enumerate(EDGE_ROWS):
        assert plain_lines_[5 + i] == full_lines[5 + i], "row %r: plain stored %r, full-screen %r" % (
            label, plain_lines_[5 + i][25:], full_lines[5 + i][25:])
    assert plain == full
    # What was cut away is said; what was kept whole is not.
    text = out.decode("utf-8")
    assert "Kept: Doe\n" in text and "Kept: Doe, Jane\n" in text, text
    assert "Only the first 255 characters are kept." in text, text
    assert "Kept: Zoë Müller\n" in text, text
    check_text_only(out, b"\n", "edge answers")


def test_menu_asks_again_after_a_wrong_answer(zikapp):
    answers = [s.encode() for s in a.EXAMPLE_ANSWERS["Courier"]]
    lines = [b""] + [b"7", b"", b"banana", b"  COUR  "] + answers + [b""] * 4
    status, out, _, files = run_piped(zikapp, ["--plain"], b"\n".join(lines) + b"\n")
    assert status == 0, status
    assert files == {a.FILE_NAMES["Courier"]: a.example_file("Courier")}, files
    text = out.decode()
    assert text.count("That is none of Artist, Courier or Distro.") == 3, text
    assert text.count("Type 1, 2 or 3, or the name, then press Enter: ") == 4, text


def test_end_of_input_and_break_in_a_pipe(zikapp):
    answers = [s.encode() for s in a.EXAMPLE_ANSWERS["Artist"]]
    # Input that ends on page 2: the file exists, empty, and the run ends as a normal end.
    status, out, _, files = run_piped(zikapp, ["--plain"],
                                      b"\n".join(plain_lines("Artist", answers)[:7]) + b"\n")
    assert status == 0 and files == {"ZIK-APP.ART": b""}, (status, files)
    assert out.endswith(b"(up to 24 characters): \n"), out[-80:]
    # The break key's byte in its place: the lines before it act, nothing after it does.
    lines = plain_lines("Artist", answers)
    script = b"\n".join(lines[:14]) + b"\n\x1c" + b"\n".join(lines[14:]) + b"\n"
    status, out, _, files = run_piped(zikapp, ["--plain"], script)
    assert status == 0 and files == {"ZIK-APP.ART": a.example_file("Artist")}, (status, files)
    assert b"Good, now, zip up" in out and b"Prezident" not in out, out


class DumbTerminal:
    """zikapp with TERM=dumb in tmux: the terminal in its own line editing, each line typed
    and ended by Enter; every byte written to the terminal recorded."""

    def __init__(self, zikapp, kind):
        self.kind = kind
        self.run = h.TmuxRun(zikapp, label=kind + " TERM=dumb", term="dumb",
                             record_output=True)

    def __enter__(self):
        self.run.start()
        return self

    def __exit__(self, *exc):
        self.run.close()

    def screen_text(self):
        seen = self.run.capture()
        return "\n".join(seen.text(row) for row in range(1, h.ROWS + 1))

    def wait_for(self, text, timeout=h.SCREEN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            shown = self.screen_text()
            if text in shown:
                return shown
            if time.monotonic() > deadline:
                raise AssertionError("%s: %r never shown; the screen:\n%s" % (
                    self.run.label, text, shown))
            time.sleep(0.02)

    def recorded(self):
        """What the terminal got so far, as recorded up to now."""
        try:
            with open(self.run.output_path(), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def type_line(self, line):
        self.run.send(h.keys(line + h.ENTER))


def test_terminal_runs_give_the_full_screen_files(zikapp):
    def one(kind):
        answers = [s.encode() for s in a.EXAMPLE_ANSWERS[kind]]
        with DumbTerminal(zikapp, kind) as t:
            prompts = ["Press Enter to go on.", "then press Enter: "] + \
                ["(up to 24 characters): "] * len(answers) + ["Press Enter to go on."] * 3 + \
                ["Press Enter to end."]
            lines = plain_lines(kind, answers)
            assert len(prompts) == len(lines)
            for n, (prompt, line) in enumerate(zip(prompts, lines)):
                # Each prompt is waited for, as a person waits for it, by the count shown.
                deadline = time.monotonic() + h.SCREEN_TIMEOUT
                while t.recorded().decode("utf-8", "replace").count(prompt) < \
                        sum(1 for p in prompts[:n + 1] if p == prompt):
                    assert time.monotonic() < deadline, "%s: prompt %d %r never came" % (
                        kind, n, prompt)
                    time.sleep(0.02)
                t.type_line(line)
            status = t.run.wait_exit()
            assert status == 0, "%s TERM=dumb: exit status %d" % (kind, status)
            got = t.run.files()
            assert got == {a.FILE_NAMES[kind]: a.example_file(kind)}, \
                "%s TERM=dumb: files %r" % (kind, got)
            before, after = t.run.stty()
            assert before and before == after, "%s: terminal settings changed" % kind
            # Everything the terminal got: the program's lines and the terminal's own echo
            # of what was typed (printable text and the line ends).
            written = t.run.output()
            assert written, "%s: nothing recorded" % kind
            check_text_only(written, b"\r\n", kind + " TERM=dumb at a terminal")
            check_landmarks(written.decode("utf-8"), kind + " TERM=dumb")
            # Each answer stands after its prompt on the same line, as the terminal echoed it.
            text = written.decode("utf-8")
            assert "Handle (up to 24 characters): %s\r\n" % a.EXAMPLE_ANSWERS[kind][0] in text
    for problem in h.in_parallel(a.KINDS, lambda k: _failure(one, k), workers=3):
        if problem:
            raise AssertionError(problem)


def _failure(fn, arg):
    try:
        fn(arg)
        return None
    except Exception as e:  # reported with the others
        return "%s: %s" % (arg, e)


def test_break_and_signals_at_a_terminal_prompt(zikapp):
    answers = [s.encode() for s in a.EXAMPLE_ANSWERS["Artist"]]
    lines = plain_lines("Artist", answers)
    # Ctrl+\ in the terminal's line editing is its quit signal: on page 2 it leaves the file
    # empty; after the last answer, complete. SIGTERM the same. Always status 0, and the
    # shell's prompt gets a line of its own.
    cases = [("Ctrl+\\ on page 2", 7, "break", b""),
             ("Ctrl+\\ at the completion text", 13, "break", a.example_file("Artist")),
             ("SIGTERM on page 2", 7, "term", b"")]
    for what, typed, how, expected in cases:
        with DumbTerminal(zikapp, "Artist") as t:
            for line in lines[:typed]:
                t.type_line(line)
            t.wait_for("Directly to a member." if typed == 13 else "How Long Have You Been Drawing")
            time.sleep(0.1)
            t.run.send(h.BREAK if how == "break" else h.TERM)
            status = t.run.wait_exit()
            assert status == 0, "%s: exit status %d" % (what, status)
            assert t.run.files() == {"ZIK-APP.ART": expected}, "%s: files %r" % (
                what, t.run.files())
            written = t.run.output()
            assert written.endswith(b"\r\n"), "%s: the last line is not ended: %r" % (
                what, written[-60:])
            assert b"\x1b" not in written, what


def test_stopped_and_continued_at_a_prompt_asks_again(zikapp):
    """Stopped and continued (here SIGSTOP and SIGCONT: the pane's process group has no job
    control shell to take Ctrl+Z's stop), the question is written again below whatever the
    shell wrote meanwhile, and the run goes on."""
    answers = [s.encode() for s in a.EXAMPLE_ANSWERS["Artist"]]
    lines = plain_lines("Artist", answers)
    with DumbTerminal(zikapp, "Artist") as t:
        for line in lines[:2]:
            t.type_line(line)
        t.wait_for("Handle (up to 24 characters):")
        os.kill(t.run.pid, signal.SIGSTOP)
        deadline = time.monotonic() + h.SCREEN_TIMEOUT
        while not open("/proc/%d/stat" % t.run.pid).read().split(") ")[1].startswith("T"):
            assert time.monotonic() < deadline, "the program did not stop"
            time.sleep(0.02)
        os.killpg(os.getpgid(t.run.pid), signal.SIGCONT)
        deadline = time.monotonic() + h.SCREEN_TIMEOUT
        while t.recorded().count(b"Handle (up to 24 characters): ") < 2:
            assert time.monotonic() < deadline, "the question was not asked again:\n%r" % (
                t.recorded()[-200:])
            time.sleep(0.02)
        for line in lines[2:]:
            t.type_line(line)
        assert t.run.wait_exit() == 0
        assert t.run.files() == {"ZIK-APP.ART": a.example_file("Artist")}, t.run.files()


# ---- The door: a caller whose drop file says ASCII only (line 10 is 0) ----------------

DOOR_BBS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "door_bbs.py")


class TelnetCaller:
    """The caller's end of a telnet connection: what the door sends (the BBS's negotiation
    taken off the front, 255 undoubled), and lines sent as a client sends them."""

    def __init__(self, sock):
        self.sock = sock
        self.wire = b""

    def received(self):
        return self.wire

    def text(self):
        data = self.wire
        # What door_bbs.py negotiates before the door starts: IAC WILL/DO option pairs.
        while data[:1] == b"\xff" and data[1:2] in (b"\xfb", b"\xfd"):
            data = data[3:]
        return data.replace(b"\xff\xff", b"\xff")

    def read_until(self, text, count=1, timeout=h.SCREEN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.text().count(text) < count:
            left = deadline - time.monotonic()
            assert left > 0, "%r (%d) never came; got:\n%s" % (
                text, count, self.text().decode("cp437"))
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise AssertionError("the door closed the connection before %r" % text)
            self.wire += chunk

    def read_to_end(self, timeout=h.SCREEN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                return
            self.wire += chunk
        raise AssertionError("the door did not close the connection")


def test_door_ascii_caller_completes_an_application_in_plain_text(zikapp):
    """door_bbs.py stands in for the BBS, with line 10 = 0; the caller types the worked
    example (one answer corrected with Backspace) over telnet, Enter as CR LF or CR NUL."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    node = tempfile.mkdtemp(prefix="zik-node-")
    bbs = subprocess.Popen([sys.executable, DOOR_BBS, "--once", "--emulation", "0", "--port",
                            str(port), "--node", node, os.path.abspath(zikapp)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + h.SCREEN_TIMEOUT
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                assert time.monotonic() < deadline, "door_bbs.py does not listen"
                time.sleep(0.05)
        caller = TelnetCaller(sock)
        answers = [s.encode() for s in a.EXAMPLE_ANSWERS["Artist"]]
        typed = list(answers)
        typed[1] = b"Ann Examplx\x7fe"  # a typo taken back
        prompts = [b"Press Enter to go on.", b"then press Enter: "] + \
            [b"(up to 24 characters): "] * len(answers) + [b"Press Enter to go on."] * 3 + \
            [b"Press Enter to end."]
        lines = plain_lines("Artist", typed)
        seen = {}
        for n, (prompt, line) in enumerate(zip(prompts, lines)):
            seen[prompt] = seen.get(prompt, 0) + 1
            caller.read_until(prompt, seen[prompt])
            sock.sendall(line + (b"\r\n" if n % 2 else b"\r\x00"))
        caller.read_to_end()
        sock.close()
        status = bbs.wait(timeout=h.SCREEN_TIMEOUT)
        out = bbs.stdout.read().decode()
        assert "door ended with status 0" in out and status == 0, (status, out)
        # The application is spooled under a name of its own, and the call logged.
        kept = [n for n in os.listdir(node) if n.endswith(".ART") and not n.startswith(".")]
        assert len(kept) == 1, "spooled files: %s" % os.listdir(node)
        with open(os.path.join(node, kept[0]), "rb") as f:
            assert f.read() == a.example_file("Artist"), "the door's file differs"
        with open(os.path.join(node, "zikapp.log")) as f:
            log = f.read()
        assert log.count("\n") == 1 and " ART completed %s\n" % kept[0] in log, log
        text = caller.text()
        check_text_only(text, b"\r\n", "the door's plain text")
        shown = text.decode("cp437")
        check_landmarks(shown.replace("saved as %s." % kept[0], "saved as ZIK-APP.ART."),
                        "door, plain text")
        # The caller's terminal echoes nothing: the door does, and after an erase it shows
        # the entry as it stands on a new line.
        assert "Handle (up to 24 characters): Pixel\r\n" in shown, shown
        assert "Real Name (up to 24 characters): Ann Examplx\r\nAnn Exampl" \
            "e\r\n" in shown, shown
    finally:
        if bbs.poll() is None:
            bbs.kill()
            bbs.wait()


def test_door_ascii_caller_meets_the_idle_limit_in_words(zikapp):
    """--idle 1 with line 10 = 0: one line says why, the run ends with status 0 and the
    connection closes; nothing but text and CR LF on the wire."""
    with tempfile.TemporaryDirectory(prefix="zik-node-") as node:
        server, client = socket.socketpair()
        with open(os.path.join(node, "door32.sys"), "wb") as f:
            f.write(b"2\r\n%d\r\n38400\r\nBBS\r\n1\r\nA Caller\r\ncaller\r\n20\r\n60\r\n0\r\n1\r\n"
                    % server.fileno())
        door = subprocess.Popen([os.path.abspath(zikapp), "--door32", "door32.sys", "--idle", "1"],
                                cwd=node, pass_fds=[server.fileno()], stderr=subprocess.PIPE)
        server.close()
        caller = TelnetCaller(client)
        caller.read_until(b"Press Enter to go on.")
        client.sendall(b"\r\n")
        caller.read_until(b"then press Enter: ")
        caller.read_until(b"Goodbye!\r\n", timeout=5)
        # The last words stay until a key (or a few seconds): the key ends the call.
        client.sendall(b"x")
        caller.read_to_end(timeout=5)
        status = door.wait(timeout=5)
        assert status == 0, "status %d, stderr %r" % (status, door.stderr.read())
        text = caller.text()
        check_text_only(text, b"\r\n", "idle door")
        assert text.endswith(b"then press Enter: \r\nNo key for 1 second: the door ends here. "
                             b"Goodbye!\r\n"), text[-120:]
        client.close()


if __name__ == "__main__":
    h.main(globals())
