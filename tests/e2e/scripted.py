"""Scripted input as a user writes it: one line per screen step, and a piped run of a
binary from a fresh directory."""

import os
import subprocess
import tempfile

import appdata as a

# A menu line moves the highlight; its line end is the key the menu drops on starting
# again, so every line of the script stands for one step.
MENU_LINES = {"Artist": [], "Courier": ["\x1b[B"], "Distro": ["\x1b[A"]}


def script_lines(kind, answers=None):
    """The lines of a whole run: a key for the intro (its line end is the one key the
    menu drops), the menu moves, an empty line to choose, one answer per line with an
    empty line for the prompt after each page, then the completion page and the three
    closing screens."""
    answers = list(a.EXAMPLE_ANSWERS[kind] if answers is None else answers)
    lines = ["x"] + MENU_LINES[kind] + [""]
    for page in a.PAGES[kind]:
        lines += answers[:page] + [""]
        answers = answers[page:]
    return lines + [""] * 4


def script_bytes(kind, eol, answers=None):
    return b"".join(line.encode("cp437") + eol for line in script_lines(kind, answers))


def piped_run(command, data, env=None, timeout=60):
    """Runs command with data on its standard input in a new empty directory; returns
    (exit status, {file name: bytes} of what the directory then holds, stderr).
    command is a list, or a function of the directory that gives one."""
    with tempfile.TemporaryDirectory(prefix="zik-piped-") as cwd:
        if callable(command):
            command = command(cwd)
        proc = subprocess.run(command, input=data, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=timeout)
        files = {}
        for name in sorted(os.listdir(cwd)):
            with open(os.path.join(cwd, name), "rb") as f:
                files[name] = f.read()
        return proc.returncode, files, proc.stderr
