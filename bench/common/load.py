#!/usr/bin/env python3
"""The benchmarks' /proc readings and their one busy rule, as a command and as a Python module.

`watch` samples the machine once a second into a file; `judge` reads a stretch of those samples
and says whether other work than the run's took the machine then. The run's own work: every
process descended from the watched roots (the bench script's shell: its servers, clients and
drivers, reaped children included), and on a shared database server only the threads serving
connections whose client end is one of those processes' sockets; the rest of that server's time
is other clients' and counts as other work, and so do hypervisor steal (a processor the host
gave to another guest was not the run's) and interrupt time (irq and softirq: the kernel charges
it to whichever process it interrupted, so it can't be told apart, and the network's share of it
is everyone's traffic). The watcher samples every 100 ms, and a stretch is judged on every window
from one sample to each later one up to half a second (WINDOW) on, in the BENCH_BEFORE seconds
(5) before it and during it, never on their mean, which averages a burst away: a tenth of a
second's burst is seen in its own window, a longer and lower one in the longer windows. The
readings' rounding to clock ticks is taken off the other work of each window first, so that a
short window's rounding is no burst. It is busy when in any such window other work took more than a quarter of the processors,
or more than half of those the run's own work left free and an eighth of them (so that the run's
own work and the others' never come near all the processors, while a run that fills a quiet
machine is judged by what takes the processors beside it, not by how full it is), and when the
samples can't see all of it: none within a second of its start or of its end, none for over two
seconds between (the watcher stalled), or a window implying more busy processors than exist.
Every function is safe to call from any thread.

Commands (the bench scripts and the C++ driver call them; each prints one line unless told):
  watch --root PID[,PID] [--db PORT] FILE   sample until every root has ended
  judge FILE T0 T1                           "BUSY<TAB>LINE" for the stretch T0..T1 (Unix seconds)
  cpu PID...                                 the processes' processor time so far, in ms (summed)
  status PID FIELD                           a /proc/PID/status field in kB (VmRSS, VmHWM)
  reset-peak PID                             VmHWM starts again from the current VmRSS
  tasks PID                                  the threads the process holds
  conns PID DBPORT                           "ID TID MS" a line for each of the database server's
                                             threads serving PID's connections to DBPORT
"""
import math
import os
import subprocess
import sys
import time

HZ = os.sysconf("SC_CLK_TCK")
INTERVAL = 0.1
BUSY_SHARE = 0.25
# Other work under this share of the processors never counts as crowding the run: a run that fills
# the machine leaves nothing free, and the kernel's own work beside it is no other program.
CROWD_FLOOR = 0.125
# Samples are judged over every window from one sample to each later one up to this long: the
# shortest see a burst of a beat, the longest one that is lower but lasts, beside which the
# readings' rounding to clock ticks is small.
WINDOW = 0.5


def before_seconds():
    return float(os.environ.get("BENCH_BEFORE", "5"))


def processors():
    return os.cpu_count() or 1


def busy_limit():
    return processors() * BUSY_SHARE


# ---- /proc readings ---------------------------------------------------------------------------

def _stat_fields(path):
    """The fields of a stat file after the name in parentheses (which may hold spaces)."""
    with open(path) as f:
        return f.read().rsplit(") ", 1)[1].split()


def cpu_ms(pid, reaped=False):
    """utime + stime of a process (with its waited-for children's when `reaped`), in ms; 0 once
    it has ended."""
    try:
        f = _stat_fields(f"/proc/{pid}/stat")
        ticks = int(f[11]) + int(f[12]) + (int(f[13]) + int(f[14]) if reaped else 0)
        return ticks * 1000.0 / HZ
    except (OSError, IndexError, ValueError):
        return 0.0


def thread_cpu_ms(pid, tid):
    """A thread's processor time to the nanosecond (schedstat); None when it has ended."""
    try:
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e6
    except (OSError, IndexError, ValueError):
        return None


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/{pid}/status")


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def _thread_ids(pid):
    try:
        return [int(t) for t in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return []


def tasks(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def machine_ms():
    """(busy, steal, interrupts) of every processor since boot, in ms: busy is user, nice, system,
    irq and softirq (a guest's time is within user), interrupts the irq and softirq within it;
    iowait is idle. Each is rounded down to a tick."""
    with open("/proc/stat") as f:
        cpu = [int(x) for x in f.readline().split()[1:]]
    ms = lambda *fields: sum(cpu[i] for i in fields) * 1000.0 / HZ  # noqa: E731
    return ms(0, 1, 2, 5, 6), ms(7), ms(5, 6)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def _parents():
    out = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                out[int(name)] = int(_stat_fields(f"/proc/{name}/stat")[1])
            except (OSError, IndexError, ValueError):
                pass
    return out


def tree(roots):
    """The roots still running and every process descended from them."""
    children = {}
    for pid, parent in _parents().items():
        children.setdefault(parent, []).append(pid)
    out, todo = set(), [r for r in roots if os.path.exists(f"/proc/{r}")]
    while todo:
        pid = todo.pop()
        if pid not in out:
            out.add(pid)
            todo.extend(children.get(pid, ()))
    return out


def _socket_inodes(pids):
    inodes = set()
    for pid in pids:
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    return inodes


def _tcp_rows():
    """(local port, remote port, state, inode) of every TCP socket of this network namespace."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    p = line.split()
                    yield int(p[1].rsplit(":", 1)[1], 16), int(p[2].rsplit(":", 1)[1], 16), p[3], p[9]
        except OSError:
            continue


def client_ports(pids, server_port):
    """The local ports of the processes' TCP connections to server_port."""
    inodes = _socket_inodes(pids)
    return {local for local, remote, _, inode in _tcp_rows() if remote == server_port and inode in inodes}


def listener(port):
    """The pid of the process listening on the TCP port; None when it can't be seen."""
    inodes = {inode for local, _, state, inode in _tcp_rows() if local == port and state == "0A"}
    for name in os.listdir("/proc"):
        if name.isdigit() and _socket_inodes([name]) & inodes:
            return int(name)
    return None


class ProcessList:
    """One kept connection to the database server, reading which thread serves which client port
    (information_schema.PROCESSLIST's TID)."""

    def __init__(self, port):
        self.port = port
        self.client = None

    def threads(self):
        """{client port: (connection id, thread id)}; empty when the server can't be asked."""
        try:
            if self.client is None or self.client.poll() is not None:
                self.client = subprocess.Popen(
                    ["mysql", "-h127.0.0.1", f"-P{self.port}", "-uplindor", "-pplindor", "-N", "-B", "--unbuffered"],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.client.stdin.write("SELECT ID, HOST, TID FROM information_schema.PROCESSLIST; SELECT '#end';\n")
            self.client.stdin.flush()
            out = {}
            for line in self.client.stdout:
                if line.strip() == "#end":
                    return out
                cid, host, tid = line.rstrip("\n").split("\t")
                if ":" in host and tid.isdigit():
                    out[int(host.rsplit(":", 1)[1])] = (int(cid), int(tid))
        except (OSError, ValueError):
            pass
        self.client = None
        return {}


def conns(of_pid, db_port):
    """(connection id, thread id, ms) of the database server's threads serving of_pid's
    connections to db_port."""
    db = listener(db_port)
    ports = client_ports([of_pid], db_port)
    if db is None or not ports:
        return []
    out = []
    for port, (cid, tid) in ProcessList(db_port).threads().items():
        ms = thread_cpu_ms(db, tid) if port in ports else None
        if ms is not None:
            out.append((cid, tid, ms))
    return out


# ---- the watcher ------------------------------------------------------------------------------

def watch(roots, db_port, path):
    """Appends a sample every INTERVAL until every root has ended: wall time, the machine's busy
    and steal ms, the run's own ms, the database server's ms and of those its threads serving the
    run's connections (cumulative), the load average, the seconds the readings took, how many
    processes the run's own ms were summed over (each rounded to ticks apart) and the machine's
    interrupt ms (within busy). The slow
    part (walking /proc, asking the database server) comes first; the readings are then taken
    together and the sample is stamped at their middle, so that a slow walk can't shift them."""
    db = listener(db_port) if db_port else None
    asker = ProcessList(db_port) if db else None
    db_own_total, last_threads, last_serving = 0.0, None, set()
    next_at = time.time()
    with open(path, "a", buffering=1) as out:
        if db_port and db is None:
            out.write(f"# the database server on port {db_port} can't be seen: all its time counts as other work\n")
        while True:
            run = tree(roots)
            if not run:
                return
            watch_db = db is not None and db not in run
            if watch_db:
                ports = client_ports(run, db_port)
                serving = {tid for port, (_, tid) in asker.threads().items() if port in ports}
                tids = _thread_ids(db)
            taken = time.time()
            busy, steal, interrupts = machine_ms()
            own = sum(cpu_ms(p, reaped=True) for p in run)
            db_ms, threads = 0.0, {}
            if watch_db:
                db_ms = cpu_ms(db)
                for tid in tids:
                    ms = thread_cpu_ms(db, tid)
                    if ms is not None:
                        threads[tid] = ms
            done = time.time()
            if watch_db:
                # A thread serving the run now or at the last sample: its time since then is the
                # run's (a thread born since then, all of it).
                if last_threads is not None:
                    db_own_total += sum(threads[t] - last_threads.get(t, 0.0) for t in serving | last_serving
                                        if t in threads)
                last_threads, last_serving = threads, serving
            out.write(f"{(taken + done) / 2:.3f} {busy:.0f} {steal:.0f} {own:.0f} {db_ms:.0f} {db_own_total:.0f} "
                      f"{load_average()} {done - taken:.3f} {len(run)} {interrupts:.0f}\n")
            # On a fixed beat: a slow walk shortens the sleep rather than stretching the gaps.
            next_at = max(next_at + INTERVAL, time.time() + INTERVAL / 10)
            time.sleep(next_at - time.time())


# ---- the busy rule ----------------------------------------------------------------------------

# A stretch is judged only on samples that see all of it: one within NEAR seconds of its start and
# of its end, and none further apart than twice that between them (a watcher that stalled saw
# nothing there). Samples implying more busy processors than exist (beyond the tick rounding,
# SLACK) were not stamped when they were read: the stretch is not judged on them either.
NEAR = 1.0
SLACK = 1.1
TICK_MS = 1000.0 / HZ


class Sample:
    def __init__(self, line):
        p = line.split()
        self.at = float(p[0])
        self.busy, self.steal, self.own, self.db, self.db_own = (float(x) for x in p[1:6])
        self.load = " ".join(p[6:9])
        # Files of an older watcher have no count of processes, nor the interrupts (None: then
        # they are within busy only, as the run's or others' by who was interrupted).
        self.processes = int(p[10]) if len(p) > 10 else 0
        self.interrupts = float(p[11]) if len(p) > 11 else None


def _samples(path):
    with open(path) as f:
        return [Sample(line) for line in f if line[:1].isdigit()]


class Share:
    """Where the processors went between two samples, in processors. `other` is what the
    readings' rounding can't explain: each cumulative reading is rounded down to a tick, so a
    difference is off by less than a tick for the machine's fields and for each process summed."""

    def __init__(self, a, b):
        self.seconds = b.at - a.at
        s = self.seconds if self.seconds > 0 else float("inf")
        self.busy = (b.busy - a.busy) / 1000 / s
        self.own = (b.own - a.own + b.db_own - a.db_own) / 1000 / s
        self.steal = (b.steal - a.steal) / 1000 / s
        self.db_others = max(0.0, (b.db - a.db) - (b.db_own - a.db_own)) / 1000 / s
        known = a.interrupts is not None and b.interrupts is not None
        self.interrupts = (b.interrupts - a.interrupts) / 1000 / s if known else 0.0
        # busy's five fields and steal, each off by less than a tick; the processes' own, each off
        # by less than two (utime and stime), but independently: three standard deviations of
        # their sum, not the worst case, which would hide a real burst on a small machine.
        ticks = 6 + 3 * math.sqrt(max(a.processes, b.processes))
        self.rounding = ticks * TICK_MS / 1000 / s
        # Interrupts are other work whoever they interrupted: the kernel may have charged some of
        # them to the run's processes, so the rest of busy is set against the run's own, and the
        # interrupts are added whole.
        self.other = max(0.0, self.busy - self.interrupts + self.steal - self.own - self.rounding) + self.interrupts


def crowded(share):
    """Other work took more than half of the processors the run's own work left free in this
    window, and more than CROWD_FLOOR of them: the run's bursts found few processors, and own +
    others came near (or past) all of them. A run alone on a machine it fills is not crowded by
    the kernel's work beside it."""
    return share.other > max(max(0.0, processors() - share.own) / 2, processors() * CROWD_FLOOR)


class Judgement:
    """`before` and `during`: the means over the two parts; `pairs`: every window of samples in
    them, each of which is judged on its own."""

    def __init__(self, before, during, start, end, unseen="", pairs_before=(), pairs_during=()):
        self.before, self.during = before, during
        self.load_start, self.load_end = start.load, end.load
        limit = busy_limit()
        pairs = list(pairs_before) + list(pairs_during)
        worst = lambda shares: max(shares, key=lambda s: s.other)  # noqa: E731
        worst_before = worst(list(pairs_before) or [before])
        worst_during = worst(list(pairs_during) or [during])
        self.worst_before, self.worst_during = worst_before.other, worst_during.other
        over = [s for s in pairs or [before, during] if s.other > limit]
        full = [s for s in pairs or [during] if crowded(s)]
        self.busy = bool(over or full or unseen)
        db = f", the shared database server's other clients {during.db_others:.2f}" if during.db_others else ""
        why = ""
        if over:
            s = max(over, key=lambda s: s.other)
            why = f" (over {limit:.2f} in {s.seconds:.1f} s, {s.other:.2f}: machine busy)"
        elif full:
            s = max(full, key=lambda s: s.other + s.own)
            why = (f" (in {s.seconds:.1f} s, other work {s.other:.2f} beside the run's own {s.own:.2f}: more than half of "
                   f"the {max(0.0, processors() - s.own):.2f} processors the run left free of {processors()}: "
                   f"machine busy)")
        if unseen:
            why += f" ({unseen}: machine busy)"
        self.line = (f"load {self.load_start} -> {self.load_end}; other work {before.other:.2f} processors in the "
                     f"{before.seconds:.0f} s before (at most {self.worst_before:.2f} in {worst_before.seconds:.1f} s), "
                     f"{during.other:.2f} during (at most {self.worst_during:.2f} in {worst_during.seconds:.1f} s; the "
                     f"run's own {during.own:.2f}{db}; steal {during.steal:.2f}, counted as other work, as are "
                     f"interrupts {during.interrupts:.2f}){why}")


def _pairs(samples, a, b):
    """The shares of every window from a to b: from each sample to the next and to each later one
    up to WINDOW after it, and the first past WINDOW when none is that near (samples further apart
    than WINDOW are judged on their one window)."""
    run = [s for s in samples if a.at <= s.at <= b.at]
    out = []
    for i, x in enumerate(run):
        for y in run[i + 1:]:
            if y.at > x.at:
                out.append(Share(x, y))
            if y.at - x.at >= WINDOW - 1e-9:
                break
    return out


def _unseen(samples, t0, t1):
    """Why the samples can't judge t0..t1 (empty when they can), and the start and end samples:
    the last at or before t0 (else the first after it) within NEAR, the first at or after t1 (else
    the last before it) within NEAR."""
    near0 = [s for s in samples if abs(s.at - t0) <= NEAR]
    near1 = [s for s in samples if abs(s.at - t1) <= NEAR]
    start = max((s for s in near0 if s.at <= t0), key=lambda s: s.at,
                default=min(near0, key=lambda s: s.at, default=None))
    end = min((s for s in near1 if s.at >= t1), key=lambda s: s.at,
              default=max(near1, key=lambda s: s.at, default=None))
    closest = lambda t: min((abs(s.at - t) for s in samples), default=float("inf"))  # noqa: E731
    if start is None:
        return f"no sample within {NEAR:.0f} s of the start (the nearest {closest(t0):.1f} s)", None, None
    if end is None:
        return f"no sample within {NEAR:.0f} s of the end (the nearest {closest(t1):.1f} s)", None, None
    if end.at <= start.at:
        return "one sample for the start and the end", start, start
    return "", start, end


def _inconsistent(samples, first, end):
    """Why consecutive samples from first to end can't be believed: a gap the watcher saw
    nothing in, or more busy processors than exist; empty when none."""
    run = [s for s in samples if first.at <= s.at <= end.at]
    for a, b in zip(run, run[1:]):
        if b.at - a.at > 2 * NEAR:
            return f"no sample for {b.at - a.at:.1f} s (the watcher stalled)"
        share = Share(a, b)
        if share.seconds <= 0 or share.busy > processors() * SLACK + share.rounding:
            return f"samples imply {share.busy:.0f} busy processors of {processors()}"
    return ""


def judge(path, t0, t1, wait=3 * INTERVAL):
    """The busy rule over t0..t1: waits (at most `wait`) for a sample at or after t1."""
    deadline = time.time() + wait
    while True:
        samples = _samples(path)
        if samples and samples[-1].at >= t1 or time.time() >= deadline:
            break
        time.sleep(INTERVAL / 4)
    if not samples:
        raise SystemExit(f"{path}: no samples; is `load.py watch` running?")
    samples.sort(key=lambda s: s.at)
    unseen, start, end = _unseen(samples, t0, t1)
    if start is None:
        nothing = Share(samples[-1], samples[-1])
        return Judgement(nothing, nothing, samples[0], samples[-1], unseen)
    first = max((s for s in samples if s.at <= start.at - before_seconds()), key=lambda s: s.at, default=samples[0])
    unseen = unseen or _inconsistent(samples, first, end)
    return Judgement(Share(first, start), Share(start, end), start, end, unseen,
                     _pairs(samples, first, start), _pairs(samples, start, end))


def verdict(met, busy):
    return "not judged: machine busy" if busy else ("met" if met else "NOT met")


def main(argv):
    if not argv:
        raise SystemExit(__doc__)
    command, args = argv[0], argv[1:]
    if command == "watch":
        roots, db_port, path = [], 0, None
        while args:
            a = args.pop(0)
            if a == "--root":
                roots += [int(x) for x in args.pop(0).split(",") if x]
            elif a == "--db":
                db_port = int(args.pop(0))
            else:
                path = a
        if not roots or not path:
            raise SystemExit("watch --root PID[,PID] [--db PORT] FILE")
        watch(roots, db_port, path)
    elif command == "judge":
        j = judge(args[0], float(args[1]), float(args[2]))
        print(f"{int(j.busy)}\t{j.line}")
    elif command == "cpu":
        print(f"{sum(cpu_ms(int(p)) for p in args if p):.0f}")
    elif command == "status":
        print(status_kb(int(args[0]), args[1]))
    elif command == "reset-peak":
        reset_peak(int(args[0]))
    elif command == "tasks":
        print(tasks(int(args[0])))
    elif command == "conns":
        for cid, tid, ms in conns(int(args[0]), int(args[1])):
            print(f"{cid} {tid} {ms:.3f}")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
