"""The door freeing its node: a caller silent for the --idle limit, a caller whose time on
the BBS (DOOR32.SYS line 9) runs out. Each ends the run as a hang-up does, with the file
as it stands and status 0, after one line on row 24. And a client's endless
subnegotiation, which must never be typed into a field."""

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


def run_until_the_door_ends(zikapp, label, steps, **door):
    """Sends `steps`, each after its screen; returns the run, the model, how long the door
    took to end after the last key, and the screen it left."""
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
        status = run.wait_exit(timeout=90)
        took = time.monotonic() - last_key
        shown = run.pane.capture()
        return run, model, status, took, shown
    except BaseException:
        run.__exit__(None, None, None)
        raise


def test_door_idle_limit_ends_a_silent_callers_run(zikapp):
    run, model, status, took, shown = run_until_the_door_ends(
        zikapp, "door idle", courier_up_to_the_third_field(), args=["--idle", "2"])
    try:
        assert status == 0, "idle: exit status %d" % status
        # Not before the limit; the upper bound only leaves room for a loaded machine.
        assert 2.0 <= took < 8.0, "idle: the door ended %.1f s after the last key" % took
        assert shown.text(24).strip() == "No key for 2 seconds: the door ends here. Goodbye!", \
            "idle: row 24 reads %r" % shown.text(24)
        got = run.files()
        assert got == model.files and got == {a.FILE_NAMES["Courier"]: b""}, \
            "idle: files %r, the model's %r" % (got, model.files)
        out, err = run.stdio()
        assert out == b"" and err == b"", "idle: wrote %r, %r" % (out, err)
    finally:
        run.__exit__(None, None, None)


def test_door_time_left_ends_the_run_when_the_callers_minute_is_up(zikapp):
    # One minute left (line 9): the run ends a minute after the door started, though the
    # idle limit (the default, 300 s) is far off.
    started = time.monotonic()
    run, model, status, took, shown = run_until_the_door_ends(
        zikapp, "door time left", courier_up_to_the_third_field(), minutes=1)
    try:
        lasted = time.monotonic() - started
        assert status == 0, "time left: exit status %d" % status
        assert 59.0 <= lasted < 66.0, "time left: the run lasted %.1f s" % lasted
        assert shown.text(24).strip() == \
            "Your time on the BBS is up: the door ends here. Goodbye!", \
            "time left: row 24 reads %r" % shown.text(24)
        got = run.files()
        assert got == {a.FILE_NAMES["Courier"]: b""}, "time left: files %r" % got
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
        assert got == model.files, "long subnegotiation: files %r, the model's %r" % (
            got, model.files)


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
        assert run.files() == model.files, "idle 0: files %r, the model's %r" % (
            run.files(), model.files)


if __name__ == "__main__":
    h.main(globals())
