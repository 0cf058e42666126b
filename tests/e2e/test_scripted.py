"""Scripted runs of the real binary: keys from a pipe or a file are lines (LF, CR and
CR LF each one Enter), the README's example, a terminal where LF stays the key Ctrl+J,
and the start script run from elsewhere."""

import glob
import os
import re
import tempfile

import harness as h
import appdata as a
import scripted as s

CHECKOUT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
LINE_ENDS = {"LF": b"\n", "CR LF": b"\r\n", "CR": b"\r"}


def test_every_line_end_gives_the_same_file(zikapp):
    for kind in a.KINDS:
        for eol_name, eol in LINE_ENDS.items():
            data = s.script_bytes(kind, eol)
            ways = {"pipe": ([os.path.abspath(zikapp)], data),
                    "pipe, with --cp437": ([os.path.abspath(zikapp), "--cp437"], data)}
            keys_file = tempfile.NamedTemporaryFile(prefix="zik-keys-", delete=False)
            keys_file.write(data)
            keys_file.close()
            ways["file"] = (["sh", "-c", 'exec "$0" < "$1"', os.path.abspath(zikapp),
                             keys_file.name], b"")
            try:
                for source, (command, stdin) in ways.items():
                    what = "%s run, %s line ends, from a %s" % (kind, eol_name, source)
                    status, files, err = s.piped_run(command, stdin)
                    assert status == 0, "%s: exit status %d, stderr %r" % (what, status, err)
                    expected = {a.FILE_NAMES[kind]: a.example_file(kind)}
                    assert files == expected, "%s: files\n  got      %r\n  expected %r" % (
                        what, files, expected)
            finally:
                os.unlink(keys_file.name)


def readme_example():
    """The shell example of the README's section on scripted input."""
    with open(os.path.join(CHECKOUT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme.split("\n## Scripted input\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```sh\n(.*?)```", section, re.S)
    examples = [b for b in blocks if "<<" in b]
    assert len(examples) == 1, "README: %d here-document examples under Scripted input" % len(
        examples)
    return examples[0]


def test_break_acts_in_its_place(zikapp):
    # The break key's byte after the completion page: the whole application before it,
    # read in the same read as the break, is taken first and the file is complete.
    what = "break after the completion page, from a pipe"
    lines = s.script_lines("Artist")
    data = "".join(line + "\n" for line in lines[:-3]).encode("cp437") + b"\x1c\n\n\n"
    status, files, err = s.piped_run([os.path.abspath(zikapp)], data)
    assert status == 0, "%s: exit status %d, stderr %r" % (what, status, err)
    assert files == {"ZIK-APP.ART": a.example_file("Artist")}, "%s: files %r" % (
        what, {name: body[:60] for name, body in files.items()})


def test_readme_example(zikapp):
    # Run as written, with `zikapp` standing for the binary under test.
    script = 'zikapp() { "$ZIKAPP" "$@"; }\n' + readme_example()
    env = dict(os.environ, ZIKAPP=os.path.abspath(zikapp))
    status, files, err = s.piped_run(["sh", "-c", script], b"", env=env)
    assert status == 0, "README example: exit status %d, stderr %r" % (status, err)
    expected = {"ZIK-APP.ART": a.example_file("Artist")}
    assert files == expected, "README example: files\n  got      %r\n  expected %r" % (
        files, expected)


def test_terminal_keeps_lf_as_ctrl_j(zikapp):
    # Typed at a terminal, LF is Ctrl+J, an ordinary key stored in the answer; only CR
    # ends it. The model reads keys as a terminal does.
    kind = "Artist"
    answers = list(a.EXAMPLE_ANSWERS[kind])
    steps = a.whole_run(kind, answers)
    first = steps.index(h.keys(answers[0]))
    steps[first] = h.keys(b"Pi\nxel")
    model = h.Model(zikapp, steps)
    what = "Artist run with Ctrl+J typed into the handle"
    with h.TmuxRun(zikapp, label=what) as run:
        status, _, _ = h.replay(run, model, steps, what)
        assert status == 0, "%s: exit status %d" % (what, status)
        h.check_restored(run, what)
        expected = a.example_file(kind).replace(b"Pixel", b"Pi\nxel", 1)
        got = run.files()
        assert got == {"ZIK-APP.ART": expected}, "%s: files\n  got      %r\n  expected %r" % (
            what, got, expected)
        assert model.files == got, "%s: the model wrote %r" % (what, model.files)


def application_files_in_checkout():
    return {path: os.stat(path).st_mtime_ns
            for path in glob.glob(os.path.join(CHECKOUT, "ZIK-APP.*"))}


def test_start_script_runs_where_called(zikapp):
    # The script builds in the checkout (the test's own build directory here, already
    # built) and runs the program in the caller's directory, whichever way it is called:
    # also through a link to it elsewhere, as one in ~/bin would be.
    script = os.path.join(CHECKOUT, "scripts", "start")
    env = dict(os.environ, ZIK_BUILD_DIR=os.path.dirname(os.path.abspath(zikapp)))
    before = application_files_in_checkout()
    with tempfile.TemporaryDirectory(prefix="zik-bin-") as bin_dir:
        link = os.path.join(bin_dir, "zikstart")
        os.symlink(script, link)
        ways = {
            "by its absolute path": lambda cwd: ["bash", script],
            "by a relative path": lambda cwd: ["bash", os.path.relpath(script, cwd)],
            "through a symbolic link to it": lambda cwd: [link],
        }
        for what, command in ways.items():
            status, files, err = s.piped_run(command, s.script_bytes("Artist", b"\n"), env=env)
            assert status == 0, "scripts/start %s: exit status %d, stderr %r" % (
                what, status, err)
            assert files == {"ZIK-APP.ART": a.example_file("Artist")}, \
                "scripts/start %s: the caller's directory holds %r" % (what, {
                    name: data[:60] for name, data in files.items()})
            assert application_files_in_checkout() == before, \
                "scripts/start %s wrote an application file into the checkout" % what


if __name__ == "__main__":
    h.main(globals())
