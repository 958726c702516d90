"""The verdicts of bench/http/run's ratios (verdict.awk) on pairs of rounds, the reads a run fell
short of its form's (unread.awk), and the forms whose ratios need their reads.

Run with `python3 -m unittest discover -s bench/http -p '*_test.py'` (a ctest entry does)."""
import os
import re
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
VERDICT = os.path.join(HERE, "verdict.awk")
UNREAD = os.path.join(HERE, "unread.awk")
RUN = os.path.join(HERE, "run")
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
             f"2.500 (aim >= 2.0: not judged: 7 account reads short of the form's (kept reads); median of 3 quiet pairs: 1.000 2.500 3.000; {STORED})"),
            ("spared reads refuse a busy run too, before its load", BUSY, {"spared": 1},
             f"1.500 (aim >= 2.0: not judged: 1 account reads short of the form's (kept reads); median of 3 busy pairs: 1.000 1.500 3.000; {STORED})"),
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


def unread(requests, reads, per, slack):
    command = ["awk", "-v", f"requests={requests}", "-v", f"reads={reads}", "-v", f"per={per}",
               "-v", f"slack={slack}", "-f", UNREAD]
    return int(subprocess.run(command, capture_output=True, text=True, check=True).stdout)


class UnreadTest(unittest.TestCase):
    def test_reads_short(self):
        cases = [
            # (what, requests, reads, per, slack, the reads short)
            ("every request read", 1000, 1000, 1, 32, 0),
            ("every request: the requests under way at the end are let off", 1000, 968, 1, 32, 0),
            ("every request: one more short than those is counted whole", 1000, 967, 1, 32, 33),
            ("every request: kept reads", 1000, 10, 1, 32, 990),
            ("every request: no statistics counts every request", 1000, -1, 1, 32, 1000),
            ("fresh: a read an administrator's turn of 8", 80000, 10000, 8, 80, 0),
            ("fresh: more reads than turns (tokens of one turn at once)", 80000, 25000, 8, 80, 0),
            ("fresh: turns that found their account kept", 80000, 2000, 8, 80, 8000),
            ("fresh: a turn begun in the run before is let off", 80000, 9920, 8, 80, 0),
            ("fresh: at pace, one connection", 1500, 180, 8, 49, 0),
            ("fresh: at pace, every account kept", 1500, 0, 8, 49, 187),
            ("fresh: no statistics counts every turn", 80000, -1, 8, 80, 10000),
        ]
        for what, requests, reads, per, slack, short in cases:
            with self.subTest(what):
                self.assertEqual(unread(requests, reads, per, slack), short)


class GuardedFormsTest(unittest.TestCase):
    def test_every_ratio_of_a_form_that_must_read_asks_for_its_reads(self):
        """The fresh and every-read forms are judged only on runs that read their accounts: each of
        their ratios passes "reads" (a call without it judges whatever plindor read)."""
        with open(RUN, encoding="utf-8") as f:
            lines = [l for l in f if re.search(r"\$\((cpu_)?ratio (pace_)?(fresh|alike)_ours ", l)]
        # the rates of both, the fresh form's processor time at full speed and at pace
        self.assertGreaterEqual(len(lines), 4)
        for line in lines:
            with self.subTest(line.strip()[:60]):
                self.assertRegex(line, r'"\$logged_row" reads\)')

if __name__ == "__main__":
    unittest.main()
