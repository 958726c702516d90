#!/usr/bin/env python3
"""The phases of bench/heavy/run against a running back end, and their summary.

consoles: each account opens one console, all within a second, and the main log is read for errors.
readers: each reader thread (its own token, its own keep-alive connection) reads the order-list
page in a loop until the phase's end and checks every answer; the threads run in a few processes,
so that parsing 3 MB answers is not held behind one interpreter lock.
operators: operator threads (an account each) send dashboard reports one after another, first
alone, then beside the readers, in a process of their own.
pages: the same, with 10-row pages of the order list in place of the reports.
never read: the silent sockets send the request, read nothing, and are closed all at once.
A prober process measures the cheap routes on its own two connections during each phase.
Everything the back end does is read from outside: /proc/PID/{stat,status}, its access log, ss;
the machine's load by the busy rule of bench/common/load.py.
"""
import argparse
import collections
import datetime
import http.client
import json
import math
import multiprocessing as mp
import os
import re
import socket
import subprocess
import sys
import threading
import time

PROBE_INTERVAL = 0.03
MB = 1024 * 1024

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import load  # noqa: E402


def judge_since(t0, backend_ms0, pid):
    """The busy rule over the stretch from t0 (bench/common/load.py), and the back end's share."""
    now, backend_ms = time.time(), load.cpu_ms(pid)
    j = load.judge(os.environ["BENCH_LOAD"], t0, now)
    backend = (backend_ms - backend_ms0) / 1000 / max(1e-9, now - t0)
    return f"  processors: the back end {backend:.2f}; {j.line}", not j.busy


class Memory(threading.Thread):
    """Samples the back end's VmRSS until stopped; the peak comes from VmHWM, reset at start."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        load.reset_peak(pid)
        self.start_kb = load.status_kb(pid, "VmRSS")
        self.max_sampled = self.start_kb
        self.halt = threading.Event()

    def run(self):
        while not self.halt.wait(0.1):
            self.max_sampled = max(self.max_sampled, load.status_kb(self.pid, "VmRSS"))

    def peak_kb(self):
        return max(self.max_sampled, load.status_kb(self.pid, "VmHWM"))

    def stop(self):
        self.halt.set()
        self.join()


# ---- the prober -------------------------------------------------------------------------------

def probe(port, token, stop, results):
    routes = (("ping", "/api/ping", {}), ("me", "/api/user/me", {"Authorization": token}))
    conns = {name: None for name, _, _ in routes}
    times = {name: [] for name, _, _ in routes}
    failed = {name: 0 for name, _, _ in routes}
    next_at = time.monotonic()
    while not stop.is_set():
        for name, path, headers in routes:
            t0 = time.monotonic()
            ok = False
            try:
                if conns[name] is None:
                    conns[name] = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                conns[name].request("GET", path, headers=headers)
                r = conns[name].getresponse()
                body = r.read()
                ok = r.status == 200 and json.loads(body).get("code") == 0
            except (OSError, http.client.HTTPException, ValueError):
                conns[name].close()
                conns[name] = None
            times[name].append(time.monotonic() - t0)
            if not ok:
                failed[name] += 1
        next_at += PROBE_INTERVAL
        pause = next_at - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        else:
            next_at = time.monotonic()
    results.put((times, failed))


class Prober:
    def __init__(self, port, token):
        self.stop_event = mp.Event()
        self.results = mp.Queue()
        self.process = mp.Process(target=probe, args=(port, token, self.stop_event, self.results))
        self.process.start()

    def stop(self):
        self.stop_event.set()
        out = self.results.get(timeout=60)
        self.process.join()
        return out


def quantile(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, math.ceil(q * len(sorted_values)) - 1)]


# ---- the readers ------------------------------------------------------------------------------

def target(page_size):
    return f"/api/gm/orderList?page=1&pageSize={page_size}"


def send(conn, port, path, token):
    """One GET on the kept-alive connection (opened when None): (connection, answer, body). On a
    failure the connection is closed and the error raised."""
    conn = conn or http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    try:
        conn.request("GET", path, headers={"Authorization": token})
        r = conn.getresponse()
        return conn, r, r.read()
    except (OSError, http.client.HTTPException):
        conn.close()
        raise


ENVELOPE_CODE = re.compile(rb'"code":\s*(-?\d+)')


def read_loop(port, token, path, want_rows, deadline, out, parse):
    """One reader: requests until the deadline, one at a time on one connection; each answer
    parsed whole, or its orders counted in the text."""
    conn = None
    while True:
        t0 = time.monotonic()
        if out["requests"] and t0 >= deadline:
            break
        out["requests"] += 1
        try:
            conn, r, body = send(conn, port, path, token)
        except (OSError, http.client.HTTPException) as e:
            out["answers"][f"failed ({type(e).__name__})"] += 1
            conn = None
            continue
        out["last"] = time.time()
        out["seconds"].append(time.monotonic() - t0)
        if r.will_close:
            conn.close()
            conn = None
        key = str(r.status)
        if not parse:
            # Counted, not parsed: the readers keep up with more pages a second.
            code = ENVELOPE_CODE.search(body, 0, 200)
            key += f" code {code.group(1).decode()}" if code else " (no envelope)"
            if r.status == 200 and code and code.group(1) == b"0":
                if body.count(b'"order_sn"') != want_rows:
                    out["wrong"] += 1
                else:
                    out["bytes"] += len(body)
            elif r.status == 200 and not code:
                out["wrong"] += 1
            out["answers"][key] += 1
            continue
        try:
            answer = json.loads(body)
            key += f" code {answer.get('code')}"
            if r.status == 200 and answer.get("code") == 0:
                rows = answer["data"]["list"] or []
                if len(rows) != want_rows or not all("order_sn" in row for row in rows):
                    out["wrong"] += 1
                else:
                    out["bytes"] += len(body)
        except (ValueError, KeyError, TypeError, AttributeError):
            key += " (no envelope)"
            out["wrong"] += r.status == 200
        out["answers"][key] += 1


def reader_process(port, tokens, path, want_rows, deadline_in, parse, results):
    deadline = time.monotonic() + deadline_in
    outs = [{"requests": 0, "answers": collections.Counter(), "wrong": 0, "bytes": 0, "last": 0.0, "seconds": []}
            for _ in tokens]
    threads = [threading.Thread(target=read_loop, args=(port, t, path, want_rows, deadline, o, parse))
               for t, o in zip(tokens, outs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    results.put(outs)


def run_readers(port, tokens, path, want_rows, duration, parse=True, processes=4):
    # Four processes keep up: eight read no more pages a second, the back end sets the pace.
    processes = max(1, min(len(tokens), os.cpu_count() // 2, processes))
    results = mp.Queue()
    parts = [tokens[i::processes] for i in range(processes)]
    procs = [mp.Process(target=reader_process, args=(port, part, path, want_rows, duration, parse, results))
             for part in parts]
    for p in procs:
        p.start()
    outs = []
    for _ in procs:
        outs.extend(results.get())
    for p in procs:
        p.join()
    return outs


# ---- the operators ----------------------------------------------------------------------------

def report_targets(k):
    """The reports operator k sends in turn, starting at a report of its own; each names days,
    a server or a page of the operator's own, so that no two operators send the same request."""
    def day(back):
        t = time.time() + 8 * 3600 - (back + k) * 86400
        return time.strftime("%Y-%m-%d", time.gmtime(t))
    reports = [
        ("basicReport", f"/api/dash/basicReport?page={1 + k % 4}&pageSize=10&flag=-1"),
        ("basicRetention", f"/api/dash/basicRetention?day={day(30)}&endDay={day(0)}&channel_id=1"),
        ("gradeDistribution", f"/api/dash/gradeDistribution?server_id=1&day={day(90)}&endDay={day(0)}"),
        ("usersMap", f"/api/dash/usersMap?server_id=1&day={day(30)}&endDay={day(0)}"),
        ("loginlog", f"/api/dash/loginlog?day={day(0)}"),
        ("chapterPass", f"/api/dash/chapterPass?day={day(7)}&endDay={day(0)}&flag=-1"),
        ("basicInfo", f"/api/dash/basicInfo?server_id=1&day={day(0)}"),
        ("console", "/api/dash/console"),
    ]
    return reports[k % len(reports):] + reports[:k % len(reports)]


SMALL_PAGE = 10


def page_targets(k):
    """The small pages operator k asks for in turn: pages of its own, spread over the first 50."""
    return [("orderList", f"/api/gm/orderList?page={1 + (k * 7 + i) % 50}&pageSize={SMALL_PAGE}")
            for i in range(50)]


def operate(port, token, k, deadline, out, work):
    """One operator: its requests in turn until the deadline, one at a time on one connection."""
    reports = page_targets(k) if work == "pages" else report_targets(k)
    conn = None
    i = 0
    while time.monotonic() < deadline:
        name, path = reports[i % len(reports)]
        i += 1
        t0 = time.monotonic()
        try:
            conn, r, body = send(conn, port, path, token)
        except (OSError, http.client.HTTPException) as e:
            out.append((name, time.monotonic() - t0, f"failed ({type(e).__name__})"))
            conn = None
            continue
        took = time.monotonic() - t0
        outcome = str(r.status)
        try:
            answer = json.loads(body)
            code = answer.get("code") if isinstance(answer, dict) else None
            if code is not None:
                outcome += f" code {code}"
            ok = r.status == 200 and code in (None, 0)
        except ValueError:
            outcome += " (no JSON)"
            ok = False
        out.append((name, took, "answered" if ok else outcome))
        if r.will_close:
            conn.close()
            conn = None


def operator_process(port, tokens, duration, work, results):
    deadline = time.monotonic() + duration
    outs = [[] for _ in tokens]
    threads = [threading.Thread(target=operate, args=(port, t, k, deadline, o, work))
               for k, (t, o) in enumerate(zip(tokens, outs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    results.put([x for o in outs for x in o])


def run_operators(port, tokens, duration, work):
    results = mp.Queue()
    proc = mp.Process(target=operator_process, args=(port, tokens, duration, work, results))
    proc.start()
    out = results.get()
    proc.join()
    return out


def operator_figures(label, reports, noun="reports"):
    """Prints the reports' latencies, in all and per report; returns (p50, p95, p99, answered, of
    all)."""
    seconds = sorted(t for _, t, _ in reports)
    outcomes = collections.Counter(o for _, _, o in reports)
    answered = outcomes["answered"]
    if not seconds:
        print(f"  {label}: nothing sent")
        return None, None, None, 0, 0
    print(f"  {label}: {len(seconds)} {noun}, "
          + ", ".join(f"{k}: {n}" for k, n in sorted(outcomes.items()))
          + f"; p50 {quantile(seconds, 0.5) * 1000:.0f} ms, p95 {quantile(seconds, 0.95) * 1000:.0f} ms, "
          f"p99 {quantile(seconds, 0.99) * 1000:.0f} ms, max {seconds[-1] * 1000:.0f} ms")
    by_route = collections.defaultdict(list)
    for name, t, _ in reports:
        by_route[name].append(t)
    for name in sorted(by_route):
        v = sorted(by_route[name])
        print(f"    {name:<18} n {len(v):5}  p50 {quantile(v, 0.5) * 1000:7.1f} ms  "
              f"p95 {quantile(v, 0.95) * 1000:7.1f} ms  p99 {quantile(v, 0.99) * 1000:7.1f} ms  "
              f"max {v[-1] * 1000:7.1f} ms")
    return quantile(seconds, 0.5), quantile(seconds, 0.95), quantile(seconds, 0.99), answered, len(seconds)


def operators_phase(a, tokens, operator_tokens, report, work="reports"):
    """work "reports": the dashboard reports; "pages": 10-row pages of the order list."""
    path = target(a.page_size)
    want_rows = min(a.page_size, a.orders)
    ops = operator_tokens[:a.operators]
    alone_for = min(10.0, a.duration)
    # The readers fill the heavy turns before the operators start, and outlast them.
    settle = min(3.0, a.duration / 4)
    phase = "operators" if work == "reports" else "pages"
    noun = "reports" if work == "reports" else f"{SMALL_PAGE}-row pages"
    what = "dashboard reports" if work == "reports" else f"for {SMALL_PAGE}-row pages of the order list"
    print(f"\nphase {phase}: {len(ops)} operators (an account each) send {what} one after another, "
          f"{alone_for:.0f} s alone, then {a.duration - 2 * settle:.0f} s beside {a.readers} clients reading {path} "
          f"for {a.duration:.0f} s")
    t0, backend0 = time.time(), load.cpu_ms(a.pid)
    alone = run_operators(a.port, ops, alone_for, work)
    alone_line, _ = judge_since(t0, backend0, a.pid)
    operator_figures("alone", alone, noun)
    print(alone_line)

    t0, backend0 = time.time(), load.cpu_ms(a.pid)
    readers = {}
    thread = threading.Thread(target=lambda: readers.update(
        outs=run_readers(a.port, tokens[1:1 + a.readers], path, want_rows, a.duration, parse=False,
                         processes=8)))
    thread.start()
    time.sleep(settle)
    beside = run_operators(a.port, ops, a.duration - 2 * settle, work)
    thread.join()
    line, quiet = judge_since(t0, backend0, a.pid)
    p50, p95, p99, answered, sent = operator_figures(f"beside {a.readers} readers", beside, noun)

    answers, wrong, seconds = collections.Counter(), 0, []
    for o in readers["outs"]:
        answers += o["answers"]
        wrong += o["wrong"]
        seconds.extend(o["seconds"])
    seconds.sort()
    good = answers["200 code 0"]
    served = sum(1 for o in readers["outs"] if o["answers"]["200 code 0"])
    print("  readers' answers: " + ", ".join(f"{k}: {n}" for k, n in sorted(answers.items())) +
          f"; {wrong} of code 0 without {want_rows} orders; readers with at least one page: "
          f"{served} of {len(readers['outs'])}")
    median = quantile(seconds, 0.5) if seconds else None
    if seconds:
        print(f"  page answers: {len(seconds)} ({len(seconds) / a.duration:.1f}/s), p50 {median:.2f} s, "
              f"p99 {quantile(seconds, 0.99):.2f} s, max {seconds[-1]:.2f} s")
    print(line)
    why = "machine busy"
    small = "report" if work == "reports" else "small page"
    for q, value in (("p95", p95), ("p99", p99)):
        if value is None or median is None:
            report.aim(f"{phase}: {small} {q} <= page p50 / 4", "no figure", False)
            report.aim(f"{phase}: {small} {q} within 1 s", "no figure", False)
            continue
        figure = f"{value * 1000:.0f} ms, p50 {median * 1000:.0f} ms"
        report.aim(f"{phase}: {small} {q} <= page p50 / 4", figure, value <= median / 4, quiet, why)
        report.aim(f"{phase}: {small} {q} within 1 s", f"{value * 1000:.0f} ms", value <= 1.0, quiet, why)
    if work == "pages":
        # The heavy pages' throughput beside the small ones: judged against a count the caller
        # measured on the same machine (the previous release's, say), else only shown.
        figure = f"{len(seconds)}, p50 {median:.2f} s" if median is not None else f"{len(seconds)}"
        print(f"  small pages: p50 {p50 * 1000:.0f} ms, p95 {p95 * 1000:.0f} ms, p99 {p99 * 1000:.0f} ms; "
              f"heavy pages: p50 {median:.2f} s, {len(seconds)} served" if p95 is not None and median is not None
              else "  no figures")
        if a.heavy_pages:
            report.aim(f"{phase}: heavy pages served >= {a.heavy_pages}", figure, len(seconds) >= a.heavy_pages,
                       quiet, why)
        else:
            report.aim(f"{phase}: heavy pages served", figure, True, False, "no count to compare (HEAVY_PAGES)")
    report.aim(f"{phase}: every {small} answered", f"{answered} of {sent}", sent > 0 and answered == sent)
    everyone = sum(answers.values())
    report.aim(f"{phase}: every page answered 200 with the page", f"{good} of {everyone}",
               good == everyone and wrong == 0 and served == len(readers["outs"]))


# ---- the access log ---------------------------------------------------------------------------

# time="2026-05-01T12:00:00+08:00": whole seconds, with the zone.
STAMP = re.compile(r'^time="([^"]+)"')


def order_list_lines(access_log):
    """(unix time, line) of every orderList line of the access log, its rotated files included."""
    folder, name = os.path.split(access_log)
    stem = name.rsplit(".", 1)[0]
    lines = []
    for f in sorted(os.listdir(folder)):
        if not f.startswith(stem) or f.endswith(".gz"):
            continue
        with open(os.path.join(folder, f), errors="replace") as fh:
            for line in fh:
                m = STAMP.match(line)
                if m and "path=/api/gm/orderList" in line:
                    lines.append((datetime.datetime.fromisoformat(m.group(1)).timestamp(), line))
    return lines


def code_of(line):
    m = re.search(r'code[=:]"?(\d+)', line)
    return m.group(1) if m else "?"


def sockets(port, state):
    """The back end's connections in `state`, each as (Recv-Q, Send-Q)."""
    out = subprocess.run(["ss", "-tnH", "state", state, f"sport = :{port}"], capture_output=True, text=True,
                         check=True)
    queues = []
    for line in out.stdout.splitlines():
        fields = line.split()
        # With one state asked for, ss leaves the state column out.
        if len(fields) >= 4:
            queues.append((int(fields[0]), int(fields[1])))
    return queues


# ---- the phases -------------------------------------------------------------------------------

class Report:
    def __init__(self):
        self.aims = []

    def aim(self, name, figure, met, judged=True, why=""):
        verdict = ("met" if met else "NOT met") if judged else f"not judged: {why}"
        self.aims.append((name, figure, verdict))

    def print(self):
        print("\nsummary")
        width = max(len(n) for n, _, _ in self.aims)
        for name, figure, verdict in self.aims:
            print(f"  {name:<{width}}  {figure:>22}  {verdict}")


def latency_aims(report, phase, probed, quiet):
    times, failed = probed
    for name, path in (("ping", "GET /api/ping"), ("me", "GET /api/user/me")):
        values = sorted(times[name])
        if not values:
            print(f"  {path}: no answer")
            report.aim(f"{phase}: {path} p99 < 1 s", "no answer", False)
            continue
        p50, p99, top = quantile(values, 0.5), quantile(values, 0.99), values[-1]
        print(f"  {path:<18} n {len(values):5}  failed {failed[name]}  p50 {p50 * 1000:7.1f} ms  "
              f"p99 {p99 * 1000:7.1f} ms  max {top * 1000:7.1f} ms")
        figure = f"p99 {p99 * 1000:.1f} ms"
        if failed[name]:
            report.aim(f"{phase}: {path} p99 < 1 s", figure + f", {failed[name]} failed", False)
        else:
            report.aim(f"{phase}: {path} p99 < 1 s", figure, p99 < 1.0, quiet, "machine busy")


def memory_aims(report, phase, start_kb, peak_kb, after_kb, after_what):
    print(f"  RSS at start {start_kb / 1024:.0f} MB, peak (VmHWM) {peak_kb / 1024:.0f} MB, "
          f"RSS {after_what} {after_kb / 1024:.0f} MB")
    report.aim(f"{phase}: peak RSS < 1 GB", f"{peak_kb / 1024:.0f} MB", peak_kb < 1024 * 1024)
    report.aim(f"{phase}: RSS {after_what} <= start + 200 MB", f"{(after_kb - start_kb) / 1024:+.0f} MB",
               after_kb - start_kb <= 200 * 1024)


def nickname_of(form, player_id):
    """The nickname bench/heavy/run gave the player: "few" holds players 10000000 + n - 1 as
    player-n; "many" holds 20000000 + n for odd n only, so even ones show none."""
    if form == "many":
        n = player_id - 20000000
        return f"player-{n}" if n % 2 == 1 else ""
    return f"player-{player_id - 10000000 + 1}"


def check_page(port, token, path, want_rows, want_pages, form):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    t0 = time.monotonic()
    conn.request("GET", path, headers={"Authorization": token})
    r = conn.getresponse()
    body = r.read()
    took = time.monotonic() - t0
    conn.close()
    answer = json.loads(body)
    data = answer.get("data") or {}
    rows = len(data.get("list") or [])
    print(f"one page: status {r.status}, code {answer.get('code')}, {rows} orders, pageCount {data.get('pageCount')}, "
          f"{len(body)} bytes ({len(body) / MB:.2f} MiB), {took * 1000:.0f} ms")
    if r.status != 200 or answer.get("code") != 0 or rows != want_rows or data.get("pageCount") != want_pages:
        raise SystemExit(f"the page is not the one expected ({want_rows} orders, {want_pages} pages): {body[:300]!r}")
    wrong = [row for row in data["list"] if row.get("nickName") != nickname_of(form, row["player_id"])]
    unheld = sum(1 for row in data["list"] if not nickname_of(form, row["player_id"]))
    print(f"  players: {len({row['player_id'] for row in data['list']})} on the page, {unheld} of its orders "
          f"of players no game database holds")
    if wrong:
        raise SystemExit(f"{len(wrong)} orders with another nickname than their player's, as {wrong[0]!r}")


def readers_phase(a, tokens, report):
    path = target(a.page_size)
    want_rows = min(a.page_size, a.orders)
    print(f"\nphase readers: {a.readers} clients, each reading {path} in a loop for {a.duration} s")
    memory = Memory(a.pid)
    memory.start()
    t0, backend0 = time.time(), load.cpu_ms(a.pid)
    began = time.monotonic()
    prober = Prober(a.port, tokens[0])
    outs = run_readers(a.port, tokens[1:1 + a.readers], path, want_rows, a.duration)
    probed = prober.stop()
    line, quiet = judge_since(t0, backend0, a.pid)

    answers, wrong, total_bytes, last, seconds = collections.Counter(), 0, 0, 0.0, []
    for o in outs:
        answers += o["answers"]
        wrong += o["wrong"]
        total_bytes += o["bytes"]
        last = max(last, o["last"])
        seconds.extend(o["seconds"])
    seconds.sort()
    good = answers["200 code 0"]
    served = sum(1 for o in outs if o["answers"]["200 code 0"])
    print("  answers: " + ", ".join(f"{k}: {n}" for k, n in sorted(answers.items())) +
          f"; {wrong} of code 0 without {want_rows} orders")
    if seconds:
        print(f"  page answers: {len(seconds)} ({len(seconds) / (time.monotonic() - began):.1f}/s), "
              f"{total_bytes / MB:.0f} MiB checked, "
              f"p50 {quantile(seconds, 0.5):.2f} s, p99 {quantile(seconds, 0.99):.2f} s, max {seconds[-1]:.2f} s")
    latency_aims(report, "readers", probed, quiet)
    print(line)
    # The RSS half a minute after the last answer: what the answers left held.
    wait = last + 30 - time.time()
    if wait > 0:
        time.sleep(wait)
    memory.stop()
    after = load.status_kb(a.pid, "VmRSS")
    memory_aims(report, "readers", memory.start_kb, memory.peak_kb(), after, "30 s after the last answer")
    everyone = sum(answers.values())
    print(f"  readers with at least one page: {served} of {len(outs)}")
    report.aim("readers: every answer 200 with the page", f"{good} of {everyone}",
               good == everyone and wrong == 0 and served == len(outs))


def silent_phase(a, tokens, report):
    path = target(a.page_size)
    print(f"\nphase never read: {a.silent} clients send {path}, read nothing for {a.duration} s, then all close")
    memory = Memory(a.pid)
    memory.start()
    t0, backend0 = time.time(), load.cpu_ms(a.pid)
    prober = Prober(a.port, tokens[0])
    socks = []
    for i in range(a.silent):
        token = tokens[1 + i % (len(tokens) - 1)]
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", a.port))
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: {token}\r\n\r\n".encode())
        socks.append(s)
    time.sleep(a.duration)
    held = sockets(a.port, "established")
    print(f"  before the close: {len(held)} connections of the back end, "
          f"{sum(q for _, q in held) / MB:.0f} MiB in their send queues")
    # Unread bytes in a receive queue make close send a reset: the back end sees every one gone.
    for s in socks:
        s.close()
    closed = time.time()
    closed_mono = time.monotonic()
    probed = prober.stop()
    line, quiet = judge_since(t0, backend0, a.pid)
    latency_aims(report, "never read", probed, quiet)
    print(line)

    def at(offset):
        pause = closed_mono + offset - time.monotonic()
        if pause > 0:
            time.sleep(pause)

    at(10)
    waits = len(sockets(a.port, "close-wait"))
    cpu10 = load.cpu_ms(a.pid)
    at(20)
    cpu20 = load.cpu_ms(a.pid)
    used = (cpu20 - cpu10) / 1000 / 10
    at(30)
    memory.stop()
    after = load.status_kb(a.pid, "VmRSS")

    lines = [(t, l) for t, l in order_list_lines(a.access_log) if t >= a.silent_start]
    late = [t for t, _ in lines if t > closed + 10]
    by_code = collections.Counter(code_of(l) for _, l in lines)
    newest = max((t for t, _ in lines), default=None)
    print(f"  access log, orderList lines of this phase: {len(lines)} "
          f"({', '.join(f'status {c}: {n}' for c, n in sorted(by_code.items())) or 'none'})"
          f"{f', the last {newest - closed:+.1f} s from the close' if newest else ''}")
    print(f"  10 s after the close: {waits} sockets in CLOSE-WAIT; 10 s..20 s after: {used:.3f} processors")
    report.aim("never read: CPU 10..20 s after the close < 0.05", f"{used:.3f} processors", used < 0.05)
    report.aim("never read: orderList lines past close + 10 s", f"{len(late)}", not late)
    report.aim("never read: CLOSE-WAIT 10 s after the close", f"{waits}", waits == 0)
    memory_aims(report, "never read", memory.start_kb, memory.peak_kb(), after, "30 s after the close")


# ---- consoles: every account opens one console at once -----------------------------------------

def open_console(port, token, start, settle, out):
    """One console's handshake at `start`: "open" when the back end switches protocols and sends
    no close within `settle` seconds, else the close's code and reason (or what went wrong)."""
    while time.monotonic() < start:
        time.sleep(0.0005)
    t0 = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   f"Authorization: {token}\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            more = s.recv(4096)
            if not more:
                break
            head += more
        status = head.split(b"\r\n", 1)[0].decode(errors="replace")
        if " 101 " not in status + " ":
            out.append(("refused", status, time.monotonic() - t0))
            return
        switched = time.monotonic() - t0
        rest = head.split(b"\r\n\r\n", 1)[1]
        s.settimeout(settle)
        try:
            while len(rest) < 2 or (rest[0] & 0x0F) != 0x8 or len(rest) < 2 + (rest[1] & 0x7F):
                more = s.recv(4096)
                if not more:
                    break
                rest += more
        except socket.timeout:
            out.append(("open", "", switched))
            s.close()
            return
        if len(rest) >= 4 and (rest[0] & 0x0F) == 0x8:
            n = rest[1] & 0x7F
            code = int.from_bytes(rest[2:4], "big")
            out.append(("closed", f"{code} {rest[4:2 + n].decode(errors='replace')}", time.monotonic() - t0))
        else:
            out.append(("ended", "", time.monotonic() - t0))
        s.close()
    except OSError as e:
        out.append(("failed", str(e), time.monotonic() - t0))


def consoles_phase(a, tokens, report):
    """Every reader account opens one console, all at once (or spread over --console-spread s); then
    the main log's error lines."""
    accounts = list(dict.fromkeys(tokens[1:1 + a.readers]))
    print(f"\nphase consoles: {len(accounts)} accounts open a console each at once")
    time.sleep(3.5)  # the account reads kept since the logins (3 s) have lapsed: each handshake reads
    log_before = os.path.getsize(a.main_log) if a.main_log and os.path.exists(a.main_log) else 0
    out = []
    start = time.monotonic() + 0.5
    threads = [threading.Thread(target=open_console,
                                args=(a.port, t, start + a.console_spread * i / len(accounts), 3.0, out))
               for i, t in enumerate(accounts)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts = collections.Counter((kind, what) for kind, what, _ in out)
    opened = counts[("open", "")]
    for (kind, what), n in sorted(counts.items()):
        print(f"  {kind} {what}: {n}")
    times = sorted(t for kind, _, t in out if kind == "open")
    if times:
        print(f"  handshakes switched: p50 {times[len(times) // 2] * 1000:.0f} ms, max {times[-1] * 1000:.0f} ms")
    errors = []
    if a.main_log and os.path.exists(a.main_log):
        with open(a.main_log, errors="replace") as f:
            f.seek(log_before)
            errors = [l for l in f if "level=error" in l or "level=fatal" in l]
    print(f"  main-log error lines: {len(errors)}")
    for l in errors[:3]:
        print(f"    {l.strip()[:300]}")
    report.aim("consoles: every one open, no error line", f"{opened}/{len(accounts)}, {len(errors)} errors",
               opened == len(accounts) and not errors)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--tokens", required=True, help="one token a line: the prober's, then the clients'")
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--access-log", required=True)
    p.add_argument("--console-spread", type=float, default=0.0,
                   help="the consoles' handshakes start spread over this many seconds (0: all at once)")
    p.add_argument("--main-log", help="the back end's main log, for the consoles' error lines")
    p.add_argument("--readers", type=int, default=100)
    p.add_argument("--silent", type=int, default=200)
    p.add_argument("--duration", type=float, default=20)
    p.add_argument("--page-size", type=int, default=10000)
    p.add_argument("--orders", type=int, required=True)
    p.add_argument("--operators", type=int, default=16)
    p.add_argument("--operator-tokens", help="one token a line, an account each")
    p.add_argument("--phases", default="readers,operators,silent", help="of readers, operators, pages, silent")
    p.add_argument("--heavy-pages", type=int, default=0,
                   help="the pages phase's aim: at least this many heavy pages served beside the small ones")
    p.add_argument("--players", choices=("few", "many"), default="few",
                   help="the orders' players as bench/heavy/run made them (the first page's nicknames are checked)")
    a = p.parse_args()
    phases = a.phases.split(",")
    if not set(phases) <= {"readers", "operators", "pages", "silent", "consoles"}:
        raise SystemExit(f"unknown phases in {a.phases}")
    with open(a.tokens) as f:
        tokens = [t.strip() for t in f if t.strip()]
    if len(tokens) < 1 + max(a.readers, a.silent):
        raise SystemExit(f"{len(tokens)} tokens for {max(a.readers, a.silent)} clients and the prober")
    operator_tokens = []
    if "operators" in phases or "pages" in phases:
        with open(a.operator_tokens or os.devnull) as f:
            operator_tokens = [t.strip() for t in f if t.strip()]
        if len(set(operator_tokens)) < a.operators:
            raise SystemExit(f"{len(set(operator_tokens))} distinct operator tokens for {a.operators} operators")
    report = Report()

    print(f"the back end's RSS before any page: {load.status_kb(a.pid, 'VmRSS') / 1024:.0f} MB")
    # The one answer looked at whole; it also fills the player cache before the timing.
    check_page(a.port, tokens[1], target(a.page_size), min(a.page_size, a.orders), -(-a.orders // a.page_size),
               a.players)
    if "readers" in phases:
        readers_phase(a, tokens, report)
    if "operators" in phases:
        operators_phase(a, tokens, operator_tokens, report)
    if "pages" in phases:
        operators_phase(a, tokens, operator_tokens, report, work="pages")
    if "consoles" in phases:
        consoles_phase(a, tokens, report)
    if "silent" in phases:
        a.silent_start = time.time()
        silent_phase(a, tokens, report)
    report.print()


if __name__ == "__main__":
    main()
