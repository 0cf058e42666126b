"""The manual page's synopsis against what the program accepts: the same lines of
options as the usage that --help prints."""

import os
import re
import subprocess

import harness as h

CHECKOUT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def synopsis_lines():
    """The SYNOPSIS of zikapp.1 as plain words, one list per line of the page."""
    with open(os.path.join(CHECKOUT, "zikapp.1"), encoding="utf-8") as f:
        page = f.read()
    section = page.split("\n.SH SYNOPSIS\n", 1)[1].split("\n.SH ", 1)[0]
    lines, words = [], []
    for line in section.split("\n"):
        if line == ".br":
            lines.append(words)
            words = []
            continue
        # Font macros only join their arguments; the words are what counts.
        line = re.sub(r"^\.[A-Z]{1,2} ", "", line).replace("\\-", "-").replace('"', " ")
        words += line.split()
    return lines + [words]


def usage_lines(zikapp):
    out = subprocess.run([zikapp, "--help"], capture_output=True, text=True, timeout=10,
                         stdin=subprocess.DEVNULL).stdout
    lines = []
    for line in out.split("\n"):
        if line.startswith("Usage: "):
            line = line[len("Usage: "):]
        elif not (line.startswith("       zikapp") and lines):
            break
        lines.append(line.split())
    return lines


def joined(lines):
    # The page writes "[ --door32 path ]" as the usage's "[--door32 PATH]".
    return [" ".join(words).replace("[ ", "[").replace(" ]", "]").lower() for words in lines]


def test_synopsis_matches_usage(zikapp):
    page, usage = joined(synopsis_lines()), joined(usage_lines(zikapp))
    assert usage, "zikapp --help printed no usage line"
    assert page == usage, "manual synopsis %r, program's usage %r" % (page, usage)


if __name__ == "__main__":
    h.main(globals())
