"""Checks a built zikapp Debian package without installing it: its control fields, the
files it holds and their owners and modes, the compressed documents, and a piped run
of the binary unpacked with dpkg -x from a directory of its own.

usage: check_deb.py PATH-TO-DEB"""

import gzip
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(CHECKOUT, "tests", "e2e"))

import appdata as a  # noqa: E402
import scripted as s  # noqa: E402

EXPECTED_FILES = {  # path: mode
    "./usr/bin/zikapp": "-rwxr-xr-x",
    "./usr/share/man/man1/zikapp.1.gz": "-rw-r--r--",
    "./usr/share/doc/zikapp/copyright": "-rw-r--r--",
    "./usr/share/doc/zikapp/changelog.gz": "-rw-r--r--",
}


def project_version():
    with open(os.path.join(CHECKOUT, "CMakeLists.txt")) as f:
        match = re.search(r"project\(zikapp\s+VERSION\s+([0-9.]+)", f.read())
    return match.group(1)


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.rstrip("\n")


def check_control(deb):
    problems = []
    expected = {"Package": "zikapp", "Version": project_version(), "Section": "misc",
                "Priority": "optional"}
    for name, value in expected.items():
        if field(deb, name) != value:
            problems.append("%s is %r, expected %r" % (name, field(deb, name), value))
    if not re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", field(deb, "Maintainer")):
        problems.append("Maintainer %r is not a name and an address" % field(deb, "Maintainer"))
    depends = [d.split()[0] for d in field(deb, "Depends").split(", ")]
    # The C++ runtime is linked in (start-up time): only the C library is a dependency.
    for library in ("libc6",):
        if library not in depends:
            problems.append("Depends %r lacks %s" % (field(deb, "Depends"), library))
    description = field(deb, "Description").split("\n")
    if len(description) < 2 or not description[0] or any(len(line) > 80 for line in description):
        problems.append("Description is not a synopsis and an extended text within 80 "
                        "columns: %r" % description)
    return problems


def check_contents(deb):
    listing = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    problems = []
    files = {}
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if owner != "root/root":
            problems.append("%s is owned by %s" % (path, owner))
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                problems.append("directory %s has mode %s" % (path, mode))
        else:
            files[path] = mode
    if files != EXPECTED_FILES:
        problems.append("files and modes %r, expected %r" % (files, EXPECTED_FILES))
    return problems


def check_gzip(path, source):
    problems = []
    with open(path, "rb") as f:
        head = f.read(10)
    # gzip -n: no original name (flag bit 3) and no time stamp (bytes 4-7).
    if head[:2] != b"\x1f\x8b" or head[3] & 0x08 or head[4:8] != b"\0\0\0\0":
        problems.append("%s is not compressed with gzip -n: header %r" % (path, head))
    with gzip.open(path, "rb") as f:
        data = f.read()
    if source is not None and data != source:
        problems.append("%s does not unpack to its source" % path)
    return problems


def check_unpacked(deb):
    problems = []
    with tempfile.TemporaryDirectory(prefix="zik-deb-") as root:
        subprocess.run(["dpkg", "-x", deb, root], check=True)
        with open(os.path.join(CHECKOUT, "zikapp.1"), "rb") as f:
            man_source = f.read()
        problems += check_gzip(os.path.join(root, "usr/share/man/man1/zikapp.1.gz"), man_source)
        problems += check_gzip(os.path.join(root, "usr/share/doc/zikapp/changelog.gz"), None)
        with open(os.path.join(root, "usr/share/doc/zikapp/copyright")) as f:
            copyright_text = f.read()
        if not copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                         "copyright-format/1.0/"):
            problems.append("copyright is not in the machine-readable format")
        binary = os.path.join(root, "usr/bin/zikapp")
        for kind in a.KINDS:
            try:
                status, files, err = s.piped_run([binary], s.script_bytes(kind, b"\n"))
            except OSError as e:
                problems.append("the unpacked binary does not run: %s" % e)
                break
            expected = {a.FILE_NAMES[kind]: a.example_file(kind)}
            if status != 0 or files != expected:
                problems.append("piped %s run of the unpacked binary: status %d, files %r, "
                                "stderr %r" % (kind, status, {n: d[:60] for n, d in files.items()},
                                               err))
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        sys.exit(2)
    deb = sys.argv[1]
    checks = [("control fields", check_control), ("contents", check_contents),
              ("unpacked files and a piped run", check_unpacked)]
    failed = 0
    for name, check in checks:
        problems = check(deb)
        print("%s %s" % ("PASS" if not problems else "FAIL", name))
        for problem in problems:
            print("  " + problem)
        failed += bool(problems)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
