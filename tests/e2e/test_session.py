"""The program among the other commands of a terminal session: a calling script and a
pipeline survive the break key and run their next command; a job-control shell can stop
and resume it; every signal that ends a process leaves the terminal as it was found; and
output that has gone away ends the run at once, with a message and exit status 3."""

import os
import shlex
import signal
import time

import harness as h
from test_break import steps_until

OUTPUT_LOST_STATUS = 3


class ScriptRun(h.TmuxRun):
    """A run of a shell script in the pane instead of the bare program. In the script,
    `zik` runs the program (its pid goes to $CTL/zpid) and $CTL is the run's control
    directory; the harness's wrapper still records stty and the script's status."""

    def __init__(self, zikapp, script, **kw):
        super().__init__(zikapp, **kw)
        self.program = os.path.abspath(zikapp)
        path = os.path.join(self.dir, "script.sh")
        h.write_script(path, "#!/bin/sh\nCTL=%s\nZ=%s\nexport CTL Z\n" % (
            shlex.quote(self.ctl), shlex.quote(self.program))
            + "zik() { sh -c 'echo $$ > \"$0/zpid\"; exec \"$1\"' \"$CTL\" \"$Z\"; }\n"
            + script + "\n")
        self.zikapp = path

    def program_pid(self):
        path = os.path.join(self.ctl, "zpid")
        deadline = time.monotonic() + h.SCREEN_TIMEOUT
        while True:
            try:
                with open(path) as f:
                    return int(f.read().strip())
            except (OSError, ValueError):
                if time.monotonic() > deadline:
                    raise AssertionError("%s: the program did not start" % self.label)
                time.sleep(0.01)

    def control_file(self, name, timeout=h.SCREEN_TIMEOUT):
        """The contents of $CTL/NAME once it exists."""
        path = os.path.join(self.ctl, name)
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text.strip()
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("%s: %s was not written within %.1f s" % (
                    self.label, name, timeout))
            time.sleep(0.01)


def wait_text(run, needle, what, timeout=h.SCREEN_TIMEOUT):
    """Waits until some row of the pane contains `needle`."""
    deadline = time.monotonic() + timeout
    while True:
        seen = run.capture()
        rows = [seen.text(r, 1, seen.width).rstrip() for r in range(1, seen.height + 1)]
        if any(needle in row for row in rows):
            return
        if time.monotonic() > deadline:
            raise AssertionError("%s: %r never appeared; the pane shows\n  %s" % (
                what, needle, "\n  ".join(r for r in rows if r)))
        time.sleep(0.02)


def test_caller_and_pipeline_survive_the_break(zikapp):
    # Ctrl+\ used to send SIGQUIT to the whole foreground: the calling shell died with
    # status 131 and never ran "echo", and in a pipeline the cat died with the last bytes.
    cases = [
        ("sh -c 'zikapp; echo after'", "zik; echo \"after $?\""),
        ("zikapp | cat", "zik | cat; echo \"after $?\""),
    ]
    intro = h.Model(zikapp, [h.BREAK]).screen_before(0)
    for what, script in cases:
        with ScriptRun(zikapp, script, label=what) as run:
            run.wait_screen(intro, what + ", the intro")
            run.send(h.BREAK)
            wait_text(run, "after 0", what)
            assert run.wait_exit() == 0, what
            h.check_restored(run, what)


def test_each_ending_signal_restores_the_terminal(zikapp):
    # Signals whose default action ends a process, each where a run can be: every one
    # ends the run as SIGTERM does, status 0, the terminal as it was.
    cases = [
        (signal.SIGUSR1, "Artist", "page"),
        (signal.SIGUSR2, "Courier", "menu"),
        (signal.SIGALRM, "Distro", "page"),
        (signal.SIGQUIT, "Artist", "menu"),
        (signal.SIGVTALRM, "Courier", "page"),
        (signal.SIGPROF, "Distro", "menu"),
        (signal.SIGXCPU, "Artist", "page"),
        (signal.SIGRTMIN, "Courier", "menu"),
    ]
    for sig, kind, phase in cases:
        what = "%s at the %s of %s" % (signal.Signals(sig).name, phase, kind)
        steps = steps_until(kind, phase)
        model = h.Model(zikapp, steps + [h.TERM])
        with h.TmuxRun(zikapp, label=what) as run:
            h.play_until(run, model, steps, what)
            time.sleep(0.1)  # the last keys taken in
            os.kill(run.pid, sig)
            assert run.wait_exit() == 0, what
            run.wait_screen(model.final_shown(), what + ", the last screen")
            h.check_restored(run, what)


def test_stop_and_resume_in_a_job_control_shell(zikapp):
    # Stopped (SIGTSTP handed back first; SIGSTOP cannot be caught) and brought back with
    # fg: raw mode again and the whole screen repainted over the shell's lines, so that
    # the keys that follow work as keys (Enter is CR, Down moves the highlight).
    steps = [h.keys("x"), h.keys(h.DOWN), h.keys(h.ENTER)]
    model = h.Model(zikapp, steps + [h.BREAK])
    # In a pipeline the whole job must stop, or the shell goes on waiting for it and the
    # fg typed meanwhile reaches no one.
    cases = ((signal.SIGTSTP, 0, ""), (signal.SIGSTOP, 1, ""), (signal.SIGTSTP, 3, ""),
             (signal.SIGTSTP, 2, " | cat"))
    for sig, stop_before, pipe in cases:
        what = "%s before step %d%s, then fg" % (signal.Signals(sig).name, stop_before, pipe)
        script = "PS1='$ ' exec bash --norc --noprofile -i"
        with ScriptRun(zikapp, script, label=what) as run:
            wait_text(run, "$", what + ", the prompt")
            run.send(h.keys("stty -g > \"$CTL/stty.pre\"\r"))
            run.send(h.keys("sh -c 'echo $$ > \"$0/zpid\"; exec \"$1\"' \"$CTL\" %s%s\r"
                            % (shlex.quote(run.program), pipe)))
            pid = run.program_pid()
            for i, step in enumerate(steps + [h.BREAK]):
                run.wait_screen(model.screen_before(i), "%s, before step %d" % (what, i))
                if i == stop_before:
                    time.sleep(0.1)
                    os.kill(pid, sig)
                    wait_text(run, "Stopped", what)
                    if sig == signal.SIGTSTP:  # handed back before stopping
                        seen = run.capture()
                        assert seen.visible, what + ": the cursor is hidden while stopped"
                        assert run.flags()["wrap"] == 1, what + ": auto-wrap is off while stopped"
                        assert run.flags()["keypad"] == 0, \
                            what + ": the keypad is left in application mode while stopped"
                    run.send(h.keys("fg\r"))
                    run.wait_screen(model.screen_before(i), "%s, after fg" % what)
                run.send(step)
            wait_text(run, "$", what + ", the prompt after the run")
            run.send(h.keys("stty -g > \"$CTL/stty.post\"\r"))
            before, after = run.control_file("stty.pre"), run.control_file("stty.post")
            assert before == after, "%s: settings changed\n  before %s\n  after  %s" % (
                what, before, after)


def test_lost_output_ends_the_run_at_once(zikapp):
    # Standard output closed, or a pipe whose reader has left after the first bytes: the
    # program used to sit in raw mode on a blank screen until a key came, then exit 0.
    message = "zikapp: cannot write the screen"
    cases = [
        ("zikapp >&-", "zik >&-; echo \"status $?\" > \"$CTL/zstatus\"",
         message + ": standard output is closed"),
        # What head passes on turns the terminal's auto-wrap off: the words go to a file.
        ("zikapp 2>err | head -c 100",
         "{ zik 2> \"$CTL/err\"; echo \"status $?\" > \"$CTL/zstatus\"; } | head -c 100",
         message + " to standard output: Broken pipe"),
    ]
    for what, script, words in cases:
        with ScriptRun(zikapp, script, label=what) as run:
            started = time.monotonic()
            status = run.control_file("zstatus", timeout=3.0)
            assert status == "status %d" % OUTPUT_LOST_STATUS, "%s: %s" % (what, status)
            assert time.monotonic() - started < 3.0, what
            if "2>err" in what:
                assert run.control_file("err") == words, what
            else:
                wait_text(run, words, what)
            run.wait_exit()
            before, after = run.stty()
            assert before and before == after, "%s: settings changed\n  before %s\n  after  %s" % (
                what, before, after)


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_piped_keys_wait_for_a_small_terminal_without_spinning(zikapp):
    # Keys from a pipe that has already ended, on a terminal too small for the screen: the
    # program used to spin at full speed on a blank screen until the terminal grew. It
    # must show the notice and sleep, then go on with the keys once there is room.
    what = "piped keys at 60x20"
    script = "printf 'x\\r\\r' | zik; echo \"after $?\""
    with ScriptRun(zikapp, script, label=what, start_delay=0.3) as run:
        run.tmux("resize-window", "-x", "60", "-y", "20")
        wait_text(run, "zikapp needs 80 x 24", what + ", the notice")
        pid = run.program_pid()
        used = cpu_seconds(pid)
        time.sleep(1.0)
        used = cpu_seconds(pid) - used
        assert used < 0.3, "%s: %.2f s of CPU in 1 s of waiting" % (what, used)
        run.tmux("resize-window", "-x", str(h.COLUMNS), "-y", str(h.ROWS))
        wait_text(run, "after 0", what + ", grown")
        run.wait_exit()
        assert run.files() == {"ZIK-APP.ART": b""}, what


if __name__ == "__main__":
    h.main(globals())
