"""The monkey test over a fixed list of seeds (longer runs: monkey.py --count N --seed S)."""

import harness as h
import monkey


def test_monkey(zikapp):
    outcomes, failures = monkey.run_many(zikapp, seeds=range(1, 401), tmux_seeds=range(1, 17),
                                         kill_seeds=range(100001, 100041))
    print("monkey outcomes: %s" % outcomes)
    assert not failures, "%d monkey runs failed:\n%s" % (len(failures), "\n".join(failures))
    # Random streams that never got as far as writing a file would test little.
    assert outcomes.get("pipe", {}).get("complete"), \
        "no piped run wrote a complete file: %s" % outcomes


if __name__ == "__main__":
    h.main(globals())
