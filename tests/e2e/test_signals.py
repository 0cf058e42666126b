"""Runs ended from outside: SIGTERM, SIGHUP and SIGINT sent to the program, and a real
hang-up (the terminal closed under it). Each ends the run with status 0, hands the
terminal back where there still is one, and leaves the file as the phase says."""

import harness as h
from test_break import ended_run, steps_until


def test_sigterm_on_a_form_page(zikapp):
    ended_run(zikapp, "Artist", steps_until("Artist", "page") + [h.TERM], "empty",
              "SIGTERM on Artist page 2")


def test_sighup_at_intro(zikapp):
    ended_run(zikapp, "Distro", [h.HUP], "absent", "SIGHUP at the intro")


def test_sigterm_at_menu(zikapp):
    # The menu polls; a request to end must not wait for a key.
    ended_run(zikapp, "Distro", steps_until("Distro", "menu") + [h.TERM], "absent",
              "SIGTERM at the menu")


def test_sigint_on_exit_screen(zikapp):
    ended_run(zikapp, "Courier", steps_until("Courier", "roster") + [h.INT], "complete",
              "SIGINT on the roster screen")


def test_hangup_on_a_form_page(zikapp):
    what = "terminal closed on Courier page 2"
    steps = steps_until("Courier", "page")
    model = h.Model(zikapp, steps + [h.HUP])
    with h.TmuxRun(zikapp, label=what) as run:
        h.play_until(run, model, steps, what + ", before the hang-up")
        run.tmux("kill-session")
        status = run.wait_exit()
        assert status == 0, "%s: exit status %d" % (what, status)
        files = run.files()
        assert files == {"ZIK-APP.CUR": b""}, "%s: expected ZIK-APP.CUR empty, found %r" % (
            what, files)


if __name__ == "__main__":
    h.main(globals())
