"""The verdicts of bench/http/run's ratios (verdict.awk) on pairs of rounds.

Run with `python3 -m unittest discover -s bench/http -p '*_test.py'` (a ctest entry does)."""
import os
import subprocess
import unittest

VERDICT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "verdict.awk")
STORED = "records a round: a 1,1,1, b 2,2,2"


def verdict(rounds, aim="2", rel=">=", fa=0, fb=0, logged=0, spared=0):
    """The line judged() prints for rounds given as (A's figure, B's figure, quiet)."""
    pairs = " ".join(f"{i}:{a}:{b}:{1 if q else 0}" for i, (a, b, q) in enumerate(rounds, 1))
    quiet = sum(1 for _, _, q in rounds if q)
    args = {"pairs": pairs, "quiet": quiet, "aim": aim, "rel": rel, "fa": fa, "fb": fb,
            "logged": logged, "spared": spared, "stored": STORED}
    command = ["awk"]
    for name, value in args.items():
        command += ["-v", f"{name}={value}"]
    out = subprocess.run(command + ["-f", VERDICT], capture_output=True, text=True, check=True)
    return out.stdout.rstrip("\n")


# Three quiet rounds at 3, 1 and 2.5 times B (median 2.5) and a busy one at 10 times.
QUIET = [(300, 100, True), (100, 100, True), (250, 100, True), (1000, 100, False)]
BUSY = [(300, 100, False), (100, 100, False), (150, 100, False)]


class VerdictTest(unittest.TestCase):
    def test_verdicts(self):
        cases = [
            # (what, rounds, keywords, the line printed)
            ("quiet rounds meet the aim by their median, the busy pair left out", QUIET, {},
             f"2.500 (aim >= 2.0: met; median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("the same median misses a higher aim", QUIET, {"aim": "3"},
             f"2.500 (aim >= 3.0: NOT met; median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("at most: the median under the aim meets it", QUIET, {"aim": "2.5", "rel": "<="},
             f"2.500 (aim <= 2.5: met; median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("at most: over it misses", QUIET, {"aim": "0.5", "rel": "<="},
             f"2.500 (aim <= 0.5: NOT met; median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("an even count of quiet pairs: the mean of the middle two",
             [(100, 100, True), (300, 100, True), (200, 100, False)], {},
             f"2.000 (aim >= 2.0: met; median of 2 quiet pairs: 1.000 3.000; {STORED})"),
            ("a busy-only run is not judged, its median of all the pairs printed", BUSY, {},
             f"1.500 (aim >= 2.0: not judged: machine busy; median of 3 busy pairs: 1.000 1.500 3.000; {STORED})"),
            ("the every-read form's guard: reads were spared", QUIET, {"spared": 7},
             f"2.500 (aim >= 2.0: not judged: 7 requests read no account (a kept read); median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("spared reads refuse a busy run too, before its load", BUSY, {"spared": 1},
             f"1.500 (aim >= 2.0: not judged: 1 requests read no account (a kept read); median of 3 busy pairs: 1.000 1.500 3.000; {STORED})"),
            ("a failed answer on either side refuses, before spared reads", QUIET, {"fb": 1, "spared": 7},
             f"2.500 (aim >= 2.0: not judged: 1 answers failed; median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("both sides' failed answers are counted", QUIET, {"fa": 2, "fb": 3},
             f"2.500 (aim >= 2.0: not judged: 5 answers failed; median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("plindor's warnings refuse, before spared reads", QUIET, {"logged": 4, "spared": 7},
             f"2.500 (aim >= 2.0: not judged: plindor logged 4 warnings or errors; median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("no aim: the median alone, however many reads were spared", QUIET, {"rel": "", "spared": 7},
             "2.500 (median of 3 quiet pairs: 1.000 2.500 3.000)"),
            ("a pair whose B figure is 0 is left out", [(300, 0, True), (300, 100, True)], {},
             f"3.000 (aim >= 2.0: met; median of 1 quiet pairs: 3.000; {STORED})"),
            ("no pair to divide", [(300, 0, True)], {}, "n/a"),
            ("no round at all", [], {}, "n/a"),
        ]
        for what, rounds, keywords, line in cases:
            with self.subTest(what):
                self.assertEqual(verdict(rounds, **keywords), line)


if __name__ == "__main__":
    unittest.main()
