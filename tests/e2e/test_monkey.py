"""The monkey test over a fixed list of seeds (longer runs: monkey.py --count N --seed S)."""

import harness as h
import monkey


def test_monkey(zikapp):
    planned = {"pipe": range(1, 401), "tmux": range(1, 17), "killed": range(100001, 100041)}
    outcomes, failures = monkey.run_many(zikapp, seeds=planned["pipe"],
                                         tmux_seeds=planned["tmux"],
                                         kill_seeds=planned["killed"])
    print("monkey outcomes: %s" % outcomes)
    assert not failures, "%d monkey runs failed:\n%s" % (len(failures), "\n".join(failures))
    # A run that raised nothing and still gave no outcome would pass unseen.
    for kind, seeds in planned.items():
        done = sum(outcomes.get(kind, {}).values())
        assert done == len(seeds), "%s: %d of %d runs gave an outcome: %s" % (
            kind, done, len(seeds), outcomes)
    # Random streams that never got as far as writing a file would test little.
    assert outcomes.get("pipe", {}).get("complete"), \
        "no piped run wrote a complete file: %s" % outcomes


if __name__ == "__main__":
    h.main(globals())
