#!/usr/bin/env python3
"""Markdown tables of what run.py found: `table.py RESULTS.json...` (each run.py --out
directory holds a results.json)."""

import json
import sys


def yes(v):
    return "yes" if v is True else "no" if v is False else "?" if v is None else str(v)


def erase_summary(erase):
    if not erase:
        return "?", "?", "?"
    plain = [k for k in erase if "blink" not in k and "bold" not in k and "blanks" not in k]
    marked = [k for k in erase if ("blink" in k or "bold" in k) and "blanks" not in k]
    blanks = [k for k in erase if "blanks" in k]

    def verdict(keys):
        bad = [k for k in keys if erase[k] != "yes"]
        if not keys:
            return "?"
        return "yes" if not bad else "no (" + "; ".join("%s: %s" % (k, erase[k]) for k in bad) + ")"
    return verdict(plain), verdict(marked), verdict(blanks)


def keys_text(keys):
    if not keys:
        return "?"
    return " ".join("%s=`%s`" % (k, v) for k, v in keys.items() if k != "Return")


def facts_table(results):
    print("| engine | `CSI > c` | `CSI c` | `CSI > q` | DA1 after (ms) | own TERM | REP (ASCII / box glyph) "
          "| ED/EL/ECH in the background | the same with blink/bold set | blanks written with blink | "
          "SGR 30-37,90-97 / 40-47,100-107 the PC's | 24-bit exact | bold | blink |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, r in results.items():
        f = r.get("facts")
        if not f:
            print("| %s | %s |" % (name, r.get("error", "no facts")))
            continue
        plain, marked, blanks = erase_summary(f.get("erase"))
        rep = "%s / %s" % (yes(f.get("rep")), yes(f.get("rep_box", f.get("rep_box_column") == 11
                                                         if "rep_box_column" in f else None)))
        palette = "%s/16 fg, %s/16 bg" % (f["fg16_exact"], f["bg16_exact"]) if "fg16_exact" in f else "(cells: index)"
        true = "%s/16" % f["bg24_exact"] if "bg24_exact" in f else "(cells: exact)"
        bold = "?"
        if "bold_is_bright" in f:
            bold = "%s, ink x%s" % ("bright colour" if f["bold_is_bright"] == 8 else
                                     "same colour" if f["bold_is_normal"] == 8 else
                                     "%d/8 bright" % f["bold_is_bright"], f["bold_ink_ratio"])
        blink = "?"
        if "blink_glyph_phases" in f:
            blink = "blinks" if f["blink_glyph_phases"] > 1 else "steady"
        print("| %s | `%s` | `%s` | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            f.get("engine", name), f.get("da2"), f.get("da1"),
            "`%s`" % f["xtversion"] if f.get("xtversion") else "none",
            "/".join(str(t) for t in f.get("da_ms_rounds", [])),
            f.get("env", {}).get("TERM"), rep, plain, marked, blanks, palette, true, bold, blink))


def keypad_table(results):
    print("| engine | mode | keypad Enter, 0 1 5 9, / * - +, . |")
    print("|---|---|---|")
    for name, r in results.items():
        f = r.get("facts") or {}
        for mode, keys in (f.get("keypad") or {}).items():
            print("| %s | %s | %s |" % (f.get("engine", name), mode,
                                        keys_text(keys) if isinstance(keys, dict) else keys))


def runs_table(results):
    print("| engine | TERM | exit | file | bytes | colours sent | wrong cells (waits) | blanks with blink (cells read) | what the engine sent |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, r in results.items():
        label = (r.get("facts") or {}).get("engine", name)
        for key, run in r.items():
            if not key.startswith("TERM="):
                continue
            bad = [w for w in run["waits"] if w[1]]
            print("| %s | %s | %s | %s | %s | %s%s | %s | %s | `%s` |" % (
                label, key[5:], run["status"],
                {True: "ok", False: "WRONG", None: "?"}[run.get("file_ok")],
                "{:,}".format(run["bytes"]), run.get("colours", "?"),
                "" if run.get("exact") is None else ", exact" if run["exact"] else ", not the PC's",
                "%d (%d of %d waits)" % (run["wrong"], len(bad), len(run["waits"]))
                if run["waits"] else "not seen", run.get("blink_blanks", ""),
                run["answers"]))
        if "error" in r:
            print("| %s | | | | | | error: %s | | |" % (label, r["error"]))


def main():
    results = {}
    for path in sys.argv[1:]:
        with open(path) as f:
            results.update(json.load(f))
    which = {"--facts": facts_table, "--keypad": keypad_table, "--runs": runs_table}
    for table in which.values():
        table(results)
        print()


if __name__ == "__main__":
    main()
