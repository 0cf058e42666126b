"""Scripted runs of the real binary, with no terminal: keys from a pipe, and the start
script run from elsewhere."""

import glob
import os

import harness as h
import appdata as a
import scripted as s

CHECKOUT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def application_files_in_checkout():
    return {path: os.stat(path).st_mtime_ns
            for path in glob.glob(os.path.join(CHECKOUT, "ZIK-APP.*"))}


def test_start_script_runs_where_called(zikapp):
    # The script builds in the checkout (the test's own build directory here, already
    # built) and runs the program in the caller's directory, whichever way it is called.
    script = os.path.join(CHECKOUT, "scripts", "start")
    ways = {
        "by its absolute path": lambda cwd: ["bash", script],
        "by a relative path": lambda cwd: ["bash", os.path.relpath(script, cwd)],
    }
    env = dict(os.environ, ZIK_BUILD_DIR=os.path.dirname(os.path.abspath(zikapp)))
    before = application_files_in_checkout()
    for what, command in ways.items():
        status, files, err = s.piped_run(command, s.script_bytes("Artist", b"\r"), env=env)
        assert status == 0, "scripts/start %s: exit status %d, stderr %r" % (what, status, err)
        assert files == {"ZIK-APP.ART": a.example_file("Artist")}, \
            "scripts/start %s: the caller's directory holds %r" % (what, {
                name: data[:60] for name, data in files.items()})
        assert application_files_in_checkout() == before, \
            "scripts/start %s wrote an application file into the checkout" % what


if __name__ == "__main__":
    h.main(globals())
