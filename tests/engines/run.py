#!/usr/bin/env python3
"""The live engine check: for each engine named, its facts (answers, erase, REP,
palette, blink, bold, keypad) and a whole Artist run of the program inside it, with the
engine's own TERM and with TERM forced to xterm-256color, compared with the model at every
key wait; the bytes the program sent are kept.

    tests/engines/run.py [options] ENGINE...     (ENGINE: a name below, or "all")

Run as root it installs what an engine needs (Debian packages, npm) when it is missing.
See tests/engines/README.md."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

import checker  # noqa: E402
import engines  # noqa: E402
import pipe  # noqa: E402
import probe  # noqa: E402
import session  # noqa: E402

FORCED = "xterm-256color"


def installed(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                         text=True)
    return out.returncode == 0 and "install ok installed" in out.stdout


def install(engine, log):
    wanted = list(engine.packages) + (engines.X_PACKAGES if engine.kind == "x" else [])
    missing = [p for p in wanted if not installed(p)]
    if engine.npm and not (shutil.which("node") and shutil.which("npm")):
        missing += ["nodejs", "npm"]
    if not missing:
        return
    if os.geteuid() != 0:
        raise RuntimeError("not installed: %s (run as root, or install them)" % " ".join(missing))
    log("installing " + " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    cmd = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "-qq",
           "--no-install-recommends"] + missing
    if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update", "-qq"], env=env, check=True)
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, check=True)


def open_session(engine, log):
    if engine.kind == "pipe":
        return pipe.PipeSession(engine, log).start()
    s = session.XSession(engine, log)
    try:
        s.start()
    except Exception:
        s.close()
        raise
    return s


def facts_of(engine, keys, log):
    s = open_session(engine, log)
    try:
        if engine.kind == "pipe":
            return pipe_facts(s)
        return probe.all_facts(s, keys=keys, log=log)
    finally:
        s.close()


def pipe_facts(s):
    """The answers, REP and erasing of an engine whose cells are read."""
    facts = {"engine": s.engine.label, "env": s.hello["env"], "size": "80x25"}
    facts.update(probe.answers(s))
    col = probe.cursor_column(s, b"\x1b[3;1HX\x1b[9b")
    box = probe.cursor_column(s, "\x1b[5;1H═\x1b[9b".encode())
    s.write(b"\x1b[0;44m\x1b[7;1H\x1b[K\x1b[0;41m\x1b[8;11H\x1b[20X\x1b[0;5;44m\x1b[9;1H\x1b[K"
            b"\x1b[0;42m\x1b[20;1H\x1b[J\x1b[0m")
    dump = s.screen()
    facts["rep"] = col == 11 and dump["rows"][2][5][0] == "X"
    facts["rep_box"] = box == 11 and dump["rows"][4][5][0] == "═"
    facts["erase"] = {
        "EL in blue": "yes" if dump["rows"][6][40][2] == "i:4" else dump["rows"][6][40][2],
        "ECH in red": "yes" if dump["rows"][7][15][2] == "i:1" else dump["rows"][7][15][2],
        "EL in blue, blink set": "yes" if dump["rows"][8][40][2] == "i:4" else
        dump["rows"][8][40][2],
        "ED below in green": "yes" if dump["rows"][22][40][2] == "i:2" else
        dump["rows"][22][40][2],
    }
    return facts


def one_run(engine, zikapp, term, truecolor, log, shots_dir=None, keypad=False):
    s = open_session(engine, log)
    try:
        if engine.kind == "x" and engine.visible:
            s.calibrate()
            if (s.hello["rows"], s.hello["cols"]) != (25, 80):
                raise RuntimeError("%s opened at %dx%d, not 80x25" % (
                    engine.name, s.hello["cols"], s.hello["rows"]))
        return checker.artist_run(s, zikapp, term=term, truecolor=truecolor, log=log,
                                  shots_dir=shots_dir, keypad=keypad)
    finally:
        s.close()


def summary_line(facts):
    return "DA2 %s  DA1 %s  XTVERSION %s  (DA1 after %s ms)  TERM %s" % (
        facts.get("da2"), facts.get("da1"), facts.get("xtversion"),
        "/".join(str(t) for t in facts.get("da_ms_rounds", [])),
        facts.get("env", {}).get("TERM"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engines", nargs="+",
                        help="engines: %s, or all" % ", ".join(engines.ENGINES))
    parser.add_argument("--zikapp", default=os.path.join(ROOT, "build", "zikapp"),
                        help="the program (default: build/zikapp of this tree)")
    parser.add_argument("--no-facts", action="store_true", help="skip the facts")
    parser.add_argument("--no-keys", action="store_true", help="skip the keypad")
    parser.add_argument("--no-run", action="store_true", help="facts only, no Artist run")
    parser.add_argument("--term", choices=("own", "forced", "both"), default="both",
                        help="TERM for the runs: the engine's own, %s, or both" % FORCED)
    parser.add_argument("--out", default=None,
                        help="directory for the bytes of each run and results.json")
    parser.add_argument("--detail", type=int, default=5, help="wrong cells listed per wait")
    parser.add_argument("--keypad-run", action="store_true",
                        help="one more run (X engines, own TERM) with Enter and the number "
                        "answers pressed on the keypad")
    parser.add_argument("--shots", action="store_true",
                        help="save the seen and reference pictures of each wait with wrong "
                        "cells (X engines) under the --out directory")
    args = parser.parse_args()
    names = list(engines.ENGINES) if args.engines == ["all"] else args.engines
    for name in names:
        if name not in engines.ENGINES:
            parser.error("unknown engine %s (known: %s)" % (name, ", ".join(engines.ENGINES)))
    if not args.no_run and not os.path.exists(args.zikapp):
        parser.error("%s not found: build the program first (scripts/test), or --zikapp" %
                     args.zikapp)
    out = args.out or os.path.join("/tmp", "zik-engines-%d" % os.getpid())
    os.makedirs(out, exist_ok=True)
    results = {}
    bad = 0
    passed = failed = 0

    for name in names:
        engine = engines.ENGINES[name]
        log = print
        print("== %s" % engine.label, flush=True)
        result = results[name] = {}
        try:
            install(engine, log)
            facts = None
            if not args.no_facts:
                facts = facts_of(engine, not args.no_keys, log)
                result["facts"] = facts
                print("  " + summary_line(facts))
                print("  REP %s, erase: %s" % (facts.get("rep"), ", ".join(
                    "%s %s" % (k, v) for k, v in facts.get("erase", {}).items())))
                if "bg16_exact" in facts:
                    print("  palette: %d/16 of SGR 40-47,100-107 and %d/16 of 30-37,90-97 "
                          "are the PC's; 24-bit %d/16; bold brightens %d/8, bold glyph ink "
                          "x%s; blink phases %d" % (
                              facts["bg16_exact"], facts["fg16_exact"], facts["bg24_exact"],
                              facts["bold_is_bright"], facts["bold_ink_ratio"],
                              facts["blink_glyph_phases"]))
                if "keypad" in facts:
                    for mode, keys in facts["keypad"].items():
                        print("  keypad %s: %s" % (mode, "  ".join(
                            "%s=%s" % (k, v) for k, v in keys.items())
                            if isinstance(keys, dict) else keys))
            if args.no_run:
                continue
            truecolor = None
            terms = {"own": [None], "forced": [FORCED], "both": [None, FORCED]}[args.term]
            own = (facts or {}).get("env", {}).get("TERM", engine.term)
            if own == FORCED and args.term == "both":
                terms = [FORCED]  # its own TERM is the forced one: one run
            runs = [(term, False) for term in terms]
            if args.keypad_run and engine.kind == "x":
                runs.append((None, True))
            for term, keypad in runs:
                started = time.monotonic()
                shots = os.path.join(out, "%s.%s%s" % (name, term or "own", ".keypad" * keypad)) \
                    if args.shots else None
                run = one_run(engine, args.zikapp, term, truecolor, log, shots, keypad)
                label = "TERM=%s%s%s" % (run["term"], "" if term else " (its own)",
                                         ", keypad" if keypad else "")
                path = os.path.join(out, "%s.%s%s.bytes" % (name, run["term"],
                                                            ".keypad" * keypad))
                with open(path, "wb") as f:
                    f.write(run["output"])
                print("  run, %s: exit %s, file %s, %d bytes (%s), from the engine %s, %.0f s" % (
                    label, run["status"],
                    "as the example" if run["file_ok"] else "WRONG: %r" % run["file"],
                    len(run["output"]), path,
                    probe.text(run["answers"]) or "(none)", time.monotonic() - started))
                used24 = b"38;2;" in run["output"] or b"48;2;" in run["output"]
                exact = None
                if facts and "bg16_exact" in facts:
                    exact = (facts["bg24_exact"] == 16 and facts["fg24_exact"] == 16) if used24 \
                        else (facts["bg16_exact"] == 16 and facts["fg16_exact"] == 16)
                print("    colours sent as %s: %s" % (
                    "24-bit" if used24 else "SGR 16 colours",
                    "shown as the PC's exactly" if exact else
                    "not the PC's (the engine's palette)" if exact is False else "?"))
                wrong = checker.report(run, detail=args.detail)
                if run["captures"]:
                    print("    %d wrong cells in all, %d waits" % (wrong, len(run["captures"])))
                else:
                    print("    the screens were not seen (the engine shows nothing here)")
                bad += wrong
                result[label] = {"status": run["status"], "bytes": len(run["output"]),
                                 "file_ok": run["file_ok"],
                                 "answers": probe.text(run["answers"]), "wrong": wrong,
                                 "blink_blanks": sum(c.blink_blanks for c in run["captures"]),
                                 "waits": [[c.what, len(c.wrong)] for c in run["captures"]],
                                 "colours": "24-bit" if used24 else "16", "exact": exact,
                                 "starts": probe.text(run["output"][:24])}
                if run["status"] != 0:
                    bad += 1
                if not run["file_ok"]:
                    bad += 1
                if run["status"] == 0 and wrong == 0 and run["file_ok"]:
                    passed += 1
                else:
                    failed += 1
        except Exception as e:  # the other engines still run
            import traceback
            traceback.print_exc()
            result["error"] = repr(e)
            bad += 1
            failed += 1
        sys.stdout.flush()
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump(results, f, indent=1, default=str)
    print("results in %s" % os.path.join(out, "results.json"))
    if not args.no_run:
        print("engine runs: %d passed, %d failed" % (passed, failed))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
