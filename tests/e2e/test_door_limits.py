"""The door freeing its node: a caller silent for the --idle limit, a caller whose time on
the BBS (DOOR32.SYS line 9) runs out. Each ends the run as a hang-up does, with the file
as it stands and status 0, after one line on row 24 that stays until the caller presses a
key or the hold's bound passes. And a client's endless subnegotiation, which must never be
typed into a field."""

import time

import harness as h
import appdata as a
from test_door import DoorRun

ABOVE_THE_NOTICE = range(1, 24)


def courier_up_to_the_third_field():
    """The Courier run up to the third field of its first page, with "abc" typed there."""
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    cut = steps.index(h.keys(a.EXAMPLE_ANSWERS["Courier"][0])) + 4  # two answers, two Enters
    return steps[:cut] + [h.keys("abc")]


def run_until_the_door_ends(zikapp, label, steps, notice=None, **door):
    """Sends `steps`, each after its screen; returns the run, the model, how long the door
    took to end after the last key, and the screen it left. With `notice`: once row 24
    reads it, the door must still be there a second later (its last words held), and a
    key then ends it."""
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps), "%s: the model took %d of %d steps" % (
        label, model.steps_taken, len(steps))
    run = DoorRun(zikapp, label, **door)
    run.__enter__()
    try:
        for i, step in enumerate(steps):
            expected = model.screen_before(i)
            if expected is not None:
                run.wait_screen(expected, "%s, before step %d %s" % (
                    label, i, h.describe_step(step)))
            run.send(step)
        last_key = time.monotonic()
        # The screen of the last key stays above the notice.
        run.wait_screen(model.final_shown(), "%s, after the last key" % label,
                        rows=ABOVE_THE_NOTICE, cursor=False)
        if notice is not None:
            deadline = time.monotonic() + 90
            while run.pane.capture().text(24).strip() != notice:
                assert time.monotonic() < deadline, "%s: row 24 never read %r" % (label, notice)
                time.sleep(0.05)
            took = time.monotonic() - last_key
            time.sleep(1.0)
            assert run.proc.poll() is None, \
                "%s: the door ended with its last words on screen for less than a second" % label
            shown = run.pane.capture()
            pressed = time.monotonic()
            run.client.sendall(b" ")
            status = run.wait_exit(timeout=10)
            assert time.monotonic() - pressed < 1.0, \
                "%s: a key ended the hold after %.1f s" % (label, time.monotonic() - pressed)
            return run, model, status, took, shown
        status = run.wait_exit(timeout=90)
        took = time.monotonic() - last_key
        shown = run.pane.capture()
        return run, model, status, took, shown
    except BaseException:
        run.__exit__(None, None, None)
        raise


def test_door_idle_limit_ends_a_silent_callers_run(zikapp):
    notice = "No key for 2 seconds: the door ends here. Goodbye!"
    run, model, status, took, shown = run_until_the_door_ends(
        zikapp, "door idle", courier_up_to_the_third_field(), notice=notice,
        args=["--idle", "2"])
    try:
        assert status == 0, "idle: exit status %d" % status
        # Not before the limit; the upper bound only leaves room for a loaded machine.
        assert 2.0 <= took < 8.0, "idle: the notice came %.1f s after the last key" % took
        assert shown.text(24).strip() == notice, "idle: row 24 reads %r" % shown.text(24)
        # A call that ended before its application was complete leaves none.
        got = run.files()
        assert got == {}, "idle: files %r" % got
        log = run.log()
        assert len(log) == 1 and log[0][5:] == [b"CUR", b"idle", b"-"], \
            "idle: the call log reads %r" % log
        out, err = run.stdio()
        assert out == b"" and err == b"", "idle: wrote %r, %r" % (out, err)
    finally:
        run.__exit__(None, None, None)


def test_door_time_left_ends_the_run_when_the_callers_minute_is_up(zikapp):
    # One minute left (line 9): the run ends a minute after the door started, though the
    # idle limit (the default, 300 s) is far off.
    # The notice stays until the caller's key (its bound, 5 s, is the unit tests' to time).
    notice = "Your time on the BBS is up: the door ends here. Goodbye!"
    started = time.monotonic()
    run, model, status, took, shown = run_until_the_door_ends(
        zikapp, "door time left", courier_up_to_the_third_field(), notice=notice, minutes=1)
    try:
        lasted = time.monotonic() - started - 1.0  # less the second the notice is watched
        assert status == 0, "time left: exit status %d" % status
        assert 59.0 <= lasted < 66.0, "time left: the run lasted %.1f s" % lasted
        assert shown.text(24).strip() == \
            "Your time on the BBS is up: the door ends here. Goodbye!", \
            "time left: row 24 reads %r" % shown.text(24)
        got = run.files()
        assert got == {}, "time left: files %r" % got
        assert [line[6] for line in run.log()] == [b"time-up"], "time left: log %r" % run.log()
    finally:
        run.__exit__(None, None, None)


def test_door_long_subnegotiation_is_never_typed(zikapp):
    # 5,000 bytes of a subnegotiation whose IAC SE comes only later, sent in the first
    # field before its answer: none of it may reach the field.
    steps = a.whole_run("Courier", a.EXAMPLE_ANSWERS["Courier"])
    first = steps.index(h.keys(a.EXAMPLE_ANSWERS["Courier"][0]))
    steps = steps[:first + 4] + [h.BREAK]
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)

    def endless(run, expected):
        run.client.sendall(b"\xff\xfa\x18" + b"A" * 5000)
        time.sleep(0.5)
        run.wait_screen(expected, "with the subnegotiation still open")
        run.client.sendall(b"\xff\xf0")

    with DoorRun(zikapp, "door long subnegotiation") as run:
        status, final, seen = h.replay(run, model, steps, "long subnegotiation",
                                       hooks={first: endless})
        assert status == 0
        got = run.files()
        # The break on the first page: no application is left, as the model's stays empty.
        assert got == {} and model.files == {a.FILE_NAMES["Courier"]: b""}, \
            "long subnegotiation: files %r, the model's %r" % (got, model.files)


def test_door_idle_zero_sets_no_limit(zikapp):
    # --idle 0 is no idle limit, not one of no time: the caller may take as long as they
    # like, here the first field's answer typed after a pause of its own.
    steps = courier_up_to_the_third_field()[:-1] + [h.BREAK]
    first_answer = steps.index(h.keys(a.EXAMPLE_ANSWERS["Courier"][0]))
    model = h.Model(zikapp, steps)
    assert model.steps_taken == len(steps)

    def pause(run, expected):
        time.sleep(1.5)
        run.wait_screen(expected, "idle 0, after a pause")

    with DoorRun(zikapp, "door idle 0", args=["--idle", "0"]) as run:
        status, _, _ = h.replay(run, model, steps, "idle 0", hooks={first_answer: pause})
        assert status == 0, "idle 0: exit status %d" % status
        # The break on the first page: no application is left, as the model's stays empty.
        got = run.files()
        assert got == {} and model.files == {a.FILE_NAMES["Courier"]: b""}, \
            "idle 0: files %r, the model's %r" % (got, model.files)


if __name__ == "__main__":
    h.main(globals())
