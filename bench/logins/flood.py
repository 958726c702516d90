"""Wrong logins from many clients as fast as they can send (from FLOOD_PROCESSES processes), each
guess forwarded from a fresh address (FRESH_ADDRESSES=0: each client keeps one), while an
administrator reads GET /api/user/me every 20 ms on a connection and in a process of its own, and
the operator logs in again every half second from the address they logged in from before. The
flood's seconds start once every process holds its connections and is ready (a barrier). Prints
the rate of the wrong logins answered within those seconds, the latencies, the answers, the
machine's load (BENCH_LOAD, the file bench/common/load.py watches into) and the aims."""
import http.client
import json
import multiprocessing
import os
import queue
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import load  # noqa: E402

port, seconds, addresses, user, password = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
# FLOOD_PROCESSES (8): the processes the wrong logins are sent from.
processes = max(1, int(os.environ.get("FLOOD_PROCESSES", "8")))
fresh = os.environ.get("FRESH_ADDRESSES", "1") != "0"
# Where the operator logged in from: the address their later logins come from too.
home = "10.250.0.1"


def connect():
    return http.client.HTTPConnection("127.0.0.1", port, timeout=60)


def login(conn, name, secret, address):
    conn.request("POST", "/api/user/login", body=json.dumps({"user_name": name, "password": secret}),
                 headers={"Content-Type": "application/json", "X-Forwarded-For": address})
    answer = conn.getresponse()
    return json.loads(answer.read())


token = login(connect(), user, password, home)["data"]["token"]
# The clock starts once every process (and every thread of it) is ready to send: forking and
# starting them is not part of the flood.
fork = multiprocessing.get_context("fork")
started = fork.Value("d", 0.0)


def start_clock():
    started.value = time.time()


def stop_at():
    return started.value + seconds


def connected():
    """A connection already open, so that the first request does not pay for it."""
    conn = connect()
    conn.connect()
    return conn


# The count of the guesses answered within the flood's seconds, kept among the answers' texts.
IN_TIME = "#answered in time"


def guess(client, seen, ready, go, ended):
    """Client `client`'s guesses: from 10.<client>.0.1, or from a fresh address of 10.<client>.x.y
    each time."""
    conn, n = connected(), 0
    a, b = 10 + client // 250, client % 250 + 1
    ready.wait()
    go.wait()
    stop = stop_at()
    while time.time() < stop:
        address = "%d.%d.%d.%d" % (a, b, (n // 250) % 250, n % 250 + 1) if fresh else "%d.%d.0.1" % (a, b)
        msg = login(conn, user, "wrong-%d" % n, address)["msg"]
        seen[msg] = seen.get(msg, 0) + 1
        n += 1
        if time.time() <= stop:
            seen[IN_TIME] = seen.get(IN_TIME, 0) + 1
    ended.append(time.time())


def guesser(k, out, barrier):
    """The addresses k, k + processes, ...: a thread each, in a process of its own, so that the
    flood is not bound by one interpreter. Ready once each thread holds its connection."""
    clients = list(range(k, addresses, processes))
    seen = [{} for _ in clients]
    ready, go, ended = threading.Barrier(len(clients) + 1), threading.Event(), []
    threads = [threading.Thread(target=guess, args=(i, seen[j], ready, go, ended)) for j, i in enumerate(clients)]
    for t in threads:
        t.start()
    ready.wait()
    barrier.wait()
    go.set()
    for t in threads:
        t.join()
    total = {}
    for s in seen:
        for msg, count in s.items():
            total[msg] = total.get(msg, 0) + count
    out.put(("guesses", (total, max(ended, default=0.0))))


def read(out, barrier):
    """In a process of its own: the flood's processes never slow the reads' timing."""
    conn, reads = connected(), []
    barrier.wait()
    stop = stop_at()
    while time.time() < stop:
        t = time.time()
        conn.request("GET", "/api/user/me", headers={"authorization": token})
        answer = conn.getresponse()
        body = json.loads(answer.read())
        reads.append((time.time() - t, answer.status == 200 and body.get("code") == 0))
        time.sleep(0.02)
    out.put(("reads", reads))


def honest_logins(out, barrier):
    conn, honest = connected(), []
    barrier.wait()
    start, stop = started.value, stop_at()
    while time.time() < stop:
        t = time.time()
        answer = login(conn, user, password, home)
        honest.append((t - start, time.time() - t, answer["code"], answer["msg"]))
        time.sleep(0.5)
    out.put(("honest", honest))


# Forked: each process starts from this one's state (the token, the shared start). The last
# process to reach the barrier starts the clock; this one waits there too.
results = fork.Queue()
flooders = min(processes, addresses)
barrier = fork.Barrier(flooders + 3, action=start_clock)
workers = [fork.Process(target=guesser, args=(k, results, barrier)) for k in range(flooders)]
workers += [fork.Process(target=read, args=(results, barrier)),
            fork.Process(target=honest_logins, args=(results, barrier))]
for w in workers:
    w.start()
try:
    barrier.wait(timeout=120)
except threading.BrokenBarrierError:
    raise SystemExit("the flood's processes were not all ready within 120 s")
start = started.value
guesses, reads, honest, guesses_ended = {}, [], [], start
for _ in workers:  # read before joining: a process ends only once its answer is taken
    try:
        kind, value = results.get(timeout=seconds + 120)
    except queue.Empty:
        raise SystemExit("a flood process gave no answer")
    if kind == "guesses":
        value, ended = value
        guesses_ended = max(guesses_ended, ended)
        for msg, count in value.items():
            guesses[msg] = guesses.get(msg, 0) + count
    elif kind == "reads":
        reads = value
    else:
        honest = value
for w in workers:
    w.join()
if any(w.exitcode != 0 for w in workers):
    raise SystemExit("a flood process failed")
# The rate over the flood itself: the guesses answered between the start and its end; the ones
# still under way then are counted apart.
took = guesses_ended - start
in_time = guesses.pop(IN_TIME, 0)
machine = load.judge(os.environ["BENCH_LOAD"], start, guesses_ended)


def quantile(values, q):
    return values[min(len(values) - 1, int(len(values) * q))]


times = sorted(r[0] for r in reads)
logins = sorted(h[1] for h in honest)
failed_reads = sum(1 for r in reads if not r[1])
failed_logins = [h for h in honest if h[2] != 0]
wrong = sum(guesses.values())
print("wrong logins: %d answered in the flood's %.1f s (%.0f a second; %d more under way at its end, the last "
      "answered at %.1f s) from %d clients in %d processes, %s; answered: %s"
      % (in_time, seconds, in_time / seconds, wrong - in_time, took, addresses, min(processes, addresses),
         "each guess from a fresh address" if fresh else "each client from one address",
         json.dumps(guesses, ensure_ascii=False)))
print("GET /api/user/me: n=%d p50=%.3f p99=%.3f max=%.3f failed=%d"
      % (len(times), quantile(times, .5), quantile(times, .99), times[-1], failed_reads))
print("the operator's logins from %s: n=%d p50=%.3f max=%.3f not code 0=%d"
      % (home, len(logins), quantile(logins, .5), logins[-1], len(failed_logins)))
for at, took, code, msg in honest:
    if took > 1 or code != 0:
        print("  at %.1f s: %.2f s, code %d %s" % (at, took, code, msg))
print(machine.line)
# A failed answer is a fault however busy the machine; the times are judged on a quiet one only.
print("every answer checked (reads code 0, honest logins code 0): %s"
      % ("met" if not failed_reads and not failed_logins else "NOT met"))
print("one-row GET p99 < 200 ms: %s" % load.verdict(quantile(times, .99) < 0.2, machine.busy))
print("every honest login within 1 s: %s" % load.verdict(logins[-1] < 1, machine.busy))
