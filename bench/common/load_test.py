"""The busy rule of load.py on series of samples written as the watcher writes them.

Run with `python3 -m unittest discover -s bench/common -p '*_test.py'` (a ctest entry does)."""
import os
import tempfile
import unittest

import load

PROCESSORS = 4
T0 = 1000.0  # every stretch below runs from T0 to T0 + 10


def series(points, steal=0.0, processes=None, interrupts=None):
    """Sample lines from (seconds after T0, busy processors since the last, the run's own
    processors since the last): cumulative ms as the watcher writes them, with `steal` processors
    stolen throughout and, when given, the count of the run's processes and the processors of
    interrupts throughout, within busy (an older watcher's lines have neither)."""
    lines, busy, own, stolen, irq, last = [], 0.0, 0.0, 0.0, 0.0, None
    for at, b, o in points:
        if last is not None:
            busy += b * (at - last) * 1000
            own += o * (at - last) * 1000
            stolen += steal * (at - last) * 1000
            irq += (interrupts or 0.0) * (at - last) * 1000
        last = at
        count = "" if processes is None and interrupts is None else f" {processes or 0}"
        tail = "" if interrupts is None else f" {irq:.0f}"
        lines.append(f"{T0 + at:.3f} {busy:.0f} {stolen:.0f} {own:.0f} 0 0 0.10 0.20 0.30 0.002{count}{tail}\n")
    return lines


def steady(first, last, busy, own, step=1.0):
    out, t = [], first
    while t <= last + 1e-9:
        out.append((t, busy, own))
        t += step
    return out


class JudgeTest(unittest.TestCase):
    def setUp(self):
        self.saved = load.processors
        load.processors = lambda: PROCESSORS
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        load.processors = self.saved
        self.dir.cleanup()

    def assertJudged(self, j, busy, reason):
        """Busy or quiet as expected, busy for `reason` (a part of the line)."""
        self.assertEqual(j.busy, busy, j.line)
        if reason:
            self.assertIn(reason, j.line)
        else:
            self.assertNotIn("machine busy", j.line)

    def judge(self, points, t0=T0, t1=T0 + 10, **kw):
        path = os.path.join(self.dir.name, "load.txt")
        with open(path, "w") as f:
            f.write("# a comment line is skipped\n")
            f.writelines(series(points, **kw))
        return load.judge(path, t0, t1, wait=0)

    def test_series(self):
        # (name, samples as (seconds after T0, busy processors, own processors), busy, reason in the line)
        cases = [
            ("quiet: the run's own work only", steady(-6.5, 10.5, 2.0, 2.0), False, None),
            ("quiet: other work under a quarter", steady(-6.5, 10.5, 2.9, 2.0), False, None),
            ("quiet: the beat drifting to 1.6 s", steady(-6.9, 11.5, 1.0, 1.0, step=1.6), False, None),
            ("busy: other work over a quarter during", steady(-6.5, 10.5, 3.5, 2.0), True, "over 1.00"),
            ("busy: other work over a quarter before",
             steady(-6.5, -0.5, 3.0, 0.0) + steady(0.5, 10.5, 1.0, 1.0), True, "over 1.00"),
            ("stalled watcher: nothing after the start",
             steady(-6.5, 0.5, 1.0, 1.0), True, "no sample within 1 s of the end"),
            ("stalled watcher: nothing near the start",
             steady(-8.0, -2.0, 1.0, 1.0) + steady(3.0, 10.5, 1.0, 1.0), True, "no sample within 1 s of the start"),
            ("stalled watcher: a 16 s gap around the stretch",
             steady(-6.5, -0.5, 1.0, 1.0) + [(15.5, 1.0, 1.0)], True, "no sample within 1 s of the end"),
            ("gap: 5 s without a sample inside the stretch",
             steady(-6.5, 2.5, 1.0, 1.0) + steady(7.5, 10.5, 1.0, 1.0), True, "the watcher stalled"),
            ("gap: 4 s without a sample before the stretch",
             steady(-7.0, -5.0, 1.0, 1.0) + steady(-1.0, 10.5, 1.0, 1.0), True, "the watcher stalled"),
            ("gap: 2.5 s inside the stretch is too long",
             steady(-6.5, 4.0, 1.0, 1.0) + steady(6.5, 10.5, 1.0, 1.0), True, "the watcher stalled"),
            ("stamped late: a pair implies 40 busy processors of 4",
             steady(-6.5, 4.5, 1.0, 1.0) + [(5.0, 40.0, 1.0)] + steady(5.5, 10.5, 1.0, 1.0), True,
             "imply 40 busy processors of 4"),
            ("quiet: a stretch shorter than a beat, between two samples",
             steady(-6.5, -0.5, 1.0, 1.0) + [(0.2, 1.0, 1.0)] + steady(1.5, 5.5, 1.0, 1.0), False, None),
        ]
        for name, points, busy, reason in cases:
            with self.subTest(name):
                t1 = T0 + 0.1 if "shorter than a beat" in name else T0 + 10
                j = self.judge(points, t1=t1)
                self.assertJudged(j, busy, reason)

    def test_a_burst_or_a_full_machine_on_fifteen_processors(self):
        # Judged a second at a time: a mean over the stretch would call every busy case here quiet.
        load.processors = lambda: 15
        burst = steady(-6.5, 3.5, 1.0, 1.0) + [(4.5, 15.0, 1.0), (5.5, 15.0, 1.0)] + steady(6.5, 10.5, 1.0, 1.0)
        cases = [
            ("busy: 2 s of 14 other processors inside 10 s", burst, True, "over 3.75 in 1.0 s"),
            ("busy: a second of 10 other processors in the 5 s before",
             steady(-6.5, -3.5, 1.0, 1.0) + [(-2.5, 11.0, 1.0)] + steady(-1.5, 10.5, 1.0, 1.0), True,
             "over 3.75 in 1.0 s"),
            ("busy: the run 10 and others 3.5 of 15", steady(-6.5, 10.5, 13.5, 10.0), True,
             "processors the run left free"),
            ("busy: the run 12 and others 3 fill all 15", steady(-6.5, 10.5, 15.0, 12.0), True,
             "processors the run left free"),
            ("quiet: the run 10 and others 1 of 15", steady(-6.5, 10.5, 11.0, 10.0), False, None),
            ("quiet: the run alone on 14.5 of 15", steady(-6.5, 10.5, 14.5, 14.5), False, None),
            # The run fills the machine: what takes the processors beside it judges, not how full it is.
            ("quiet: the run fills 15 of 15, the kernel 0.6 beside it", steady(-6.5, 10.5, 15.0, 14.4), False, None),
            ("busy: the run fills 13 of 15, another program 2", steady(-6.5, 10.5, 15.0, 13.0), True,
             "processors the run left free"),
            ("quiet: a second of 3 other processors, under a quarter",
             steady(-6.5, 3.5, 1.0, 1.0) + [(4.5, 4.0, 1.0)] + steady(5.5, 10.5, 1.0, 1.0), False, None),
        ]
        for name, points, busy, reason in cases:
            with self.subTest(name):
                j = self.judge(points)
                self.assertJudged(j, busy, reason)
        # The line names the worst second beside the mean.
        j = self.judge(burst)
        self.assertLess(j.during.other, 3.75)
        self.assertAlmostEqual(j.worst_during, 14.0, delta=0.1)

    def test_samples_a_tenth_of_a_second_apart(self):
        load.processors = lambda: 15
        quiet = steady(-6.5, 10.5, 1.0, 1.0, step=0.1)

        def burst(start, seconds, others, before=False):
            at = start - 7 if before else start  # 3 s before the stretch
            return [(t, 1.0 + others if at < t <= at + seconds + 1e-9 else b, o) for t, b, o in quiet]

        # (name, samples, busy, reason): each burst is judged in the window of its own length.
        cases = [
            # 0.2 s of 14 others: 2.8 processor-seconds, under the 3.75 of a second's mean.
            ("busy: 0.2 s of 14 other processors", burst(4.0, 0.2, 14.0), True, "over 3.75 in 0.2 s"),
            # 0.1 s of 14 others: 1.4 processor-seconds, under the 3.75 of a half second's mean too.
            ("busy: 0.1 s of 14 other processors", burst(4.0, 0.1, 14.0), True, "over 3.75 in 0.1 s"),
            ("busy: 0.1 s of 14 others in the 5 s before", burst(4.0, 0.1, 14.0, before=True), True,
             "over 3.75 in 0.1 s"),
            # Half a second of 4.5 others: over the quarter in its half second, but in no tenth of it
            # once a tenth's rounding (0.6 processors) is taken off.
            ("busy: 0.5 s of 4.5 other processors", burst(4.0, 0.5, 4.5), True, "over 3.75 in 0.5 s"),
            ("quiet: 0.1 s of 3 other processors", burst(4.0, 0.1, 3.0), False, None),
            # Each reading rounded to a tick, with 30 processes summed, is no burst.
            ("quiet: the same samples, 30 processes summed", quiet, False, None),
        ]
        for name, points, busy, reason in cases:
            with self.subTest(name):
                j = self.judge(points, processes=30 if "30 processes" in name else None)
                self.assertJudged(j, busy, reason)

    def test_interrupts_are_other_work(self):
        # (name, busy processors, the run's own, interrupt processors within busy, busy): on 4
        # processors, a quarter is 1.0.
        cases = [
            ("busy: 1.5 of interrupts beside the run", 2.5, 1.0, 1.5, True),
            # The kernel charged the interrupts it took while the run's processes ran to them: still
            # other work, though busy and the run's own agree.
            ("busy: 1.2 of interrupts charged to the run", 2.0, 2.0, 1.2, True),
            ("quiet: 0.3 of interrupts", 1.3, 1.0, 0.3, False),
            ("quiet: an older watcher's file without interrupts", 2.0, 2.0, None, False),
        ]
        for name, busy_share, own, irq, busy in cases:
            with self.subTest(name):
                j = self.judge(steady(-6.5, 10.5, busy_share, own), interrupts=irq)
                self.assertEqual(j.busy, busy, j.line)
                self.assertIn(f"interrupts {irq or 0:.2f})", j.line)

    def test_steal_is_other_work(self):
        # The host gave 1.5 of 4 processors to other guests: more than a quarter.
        j = self.judge(steady(-6.5, 10.5, 1.0, 1.0), steal=1.5)
        self.assertTrue(j.busy, j.line)
        self.assertIn("steal 1.50, counted as other work", j.line)
        self.assertFalse(self.judge(steady(-6.5, 10.5, 1.0, 1.0), steal=0.3).busy)

    def test_start_and_end_cover_the_stretch(self):
        # The samples at or outside the edges are taken, so that all of the stretch is inside.
        j = self.judge(steady(-6.5, 10.5, 2.0, 2.0))
        self.assertAlmostEqual(j.during.seconds, 11.0, places=3)
        self.assertAlmostEqual(j.during.own, 2.0, places=2)
        self.assertAlmostEqual(j.before.seconds, 5.0, places=3)

    def test_no_samples_at_all(self):
        path = os.path.join(self.dir.name, "empty.txt")
        open(path, "w").close()
        with self.assertRaises(SystemExit):
            load.judge(path, T0, T0 + 10, wait=0)

    def test_samples_from_a_file_the_watcher_writes(self):
        # The watcher's own lines parse and judge: stamps one beat apart with the readings' span.
        j = self.judge([(-6.0 + i, 0.5, 0.5) for i in range(18)])
        self.assertFalse(j.busy, j.line)


if __name__ == "__main__":
    unittest.main()
