#!/usr/bin/env python3
"""The thread switches of a process by thread name, from /proc/PID/task/*/status: each thread's
voluntary switches (it waited: a futex, a poll, an epoll) and involuntary ones (it was put off
the processor), summed by name. Usage: switches.py PID > BEFORE, then switches.py PID BEFORE
REQUESTS: the switches a request of each name since BEFORE, most first, and their total."""
import collections
import os
import sys


def snapshot(pid):
    counts = collections.defaultdict(lambda: [0, 0])
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:  # the thread ended
            continue
        counts[name][0] += int(fields["voluntary_ctxt_switches"])
        counts[name][1] += int(fields["nonvoluntary_ctxt_switches"])
    return counts


def main(argv):
    now = snapshot(int(argv[1]))
    if len(argv) == 2:
        for name, (v, n) in now.items():
            print(f"{name}\t{v}\t{n}")
        return
    before = {}
    with open(argv[2]) as f:
        for line in f:
            name, v, n = line.rstrip("\n").split("\t")
            before[name] = (int(v), int(n))
    requests = max(1, int(argv[3]))
    rows = []
    for name, (v, n) in now.items():
        v0, n0 = before.get(name, (0, 0))
        rows.append((name, (v - v0) / requests, (n - n0) / requests))
    rows.sort(key=lambda r: -(r[1] + r[2]))
    total = sum(r[1] + r[2] for r in rows)
    shown = ", ".join(f"{name} {v:.2f}+{n:.2f}" for name, v, n in rows if v + n >= 0.01)
    print(f"thread switches a request: {total:.2f} (waits+put off: {shown})")


if __name__ == "__main__":
    main(sys.argv)
