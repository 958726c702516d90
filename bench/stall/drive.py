#!/usr/bin/env python3
"""A table of the administrator database held by LOCK TABLES while many profile reads of one token
and console handshakes wait on it, and pings come from another address (bench/stall/run).

Before the lock: a login, one profile read (code 0) and one handshake (admitted), then a pause
longer than the back end keeps an account read (3 s), so that none of the reads below finds the
account kept. Then a separate database connection takes `LOCK TABLES <table> WRITE` and holds it
for --lock-seconds; at once --reads profile reads (GET /api/user/me, each on a connection of its
own, opened before the lock, from --read-from) and --ws console handshakes (GET /ws, from
--ws-from) are sent, and pings (GET /api/ping, a fresh connection each, from --ping-from) go out
every 0.25 s while the lock lasts, each from a thread of its own so that a slow one never delays
the next. After the release one more profile read must answer code 0 and one more handshake must
be admitted.

Each answer is checked: a ping answers status 200 and its exact body; a read answers code 0 with
the token's account, a busy envelope (code 402, "服务器繁忙：…": the pool stalled, a wait past its
end, or its waiters full), the back end's own text for a lost connection (code 402,
"服务器繁忙：与数据库的连接中断…") or the failed-read envelope (code 402, an error the database
answered, "Error NNNN (…)"); a handshake answers 101 and then either keeps the console (no close
frame within --ws-quiet seconds), closes it with 1013 and a busy text, or with 1011 (the account
could not be read). The driver's own text of a lost connection ("Error 2013 …") is a wrong
answer, as is anything else. A read or handshake is timed
from the sending of its request to its answer (the close frame, or the 101 of a kept console).

Aims: every ping within 1 s; every read and handshake answered within the statement deadline
(MYSQL_LOCK_WAIT_TIMEOUT, which covers a table lock) plus 10 s. The times are judged on a quiet
machine only (bench/common/load.py); a wrong answer is a fault however busy the machine.
"""
import argparse
import base64
import collections
import json
import os
import selectors
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import load  # noqa: E402

PING_BODY = b'{"code":0,"msg":"Pong"}'
BUSY_TEXT = "服务器繁忙："  # the pool's waiters full, stalled, or a wait past its end
LOST_TEXT = "服务器繁忙：与数据库的连接中断，请稍后重试"  # a statement lost with its connection
PING_EVERY = 0.25
PING_TIMEOUT = 5.0


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--db", required=True, help="the run's database")
    p.add_argument("--db-port", type=int, default=33061)
    p.add_argument("--table", default="admin_users")
    p.add_argument("--freeze-pid", type=int, default=0,
                   help="freeze this database server (the run's own) in place of the table's lock")
    p.add_argument("--lock-seconds", type=float, default=20)
    p.add_argument("--deadline", type=float, default=5, help="the statement deadline, s")
    p.add_argument("--reads", type=int, default=96)
    p.add_argument("--ws", type=int, default=16)
    p.add_argument("--ws-quiet", type=float, default=1.0)
    p.add_argument("--read-from", default="127.0.0.1")
    p.add_argument("--ws-from", default="127.0.0.3")
    p.add_argument("--ping-from", default="127.0.0.2")
    return p.parse_args()


# ---- answers ----------------------------------------------------------------------------------

class Answer:
    """An HTTP answer read from bytes as they come: the head, then a body of Content-Length."""

    def __init__(self):
        self.buf = b""
        self.status = None
        self.head = None
        self.body = None
        self.length = None

    def feed(self, data):
        """True once the whole answer is in (for a 101, once its head is)."""
        self.buf += data
        if self.head is None:
            end = self.buf.find(b"\r\n\r\n")
            if end < 0:
                return False
            self.head, self.buf = self.buf[:end], self.buf[end + 4:]
            line = self.head.split(b"\r\n", 1)[0].split()
            self.status = int(line[1]) if len(line) > 1 and line[1].isdigit() else -1
            self.length = 0
            for h in self.head.split(b"\r\n")[1:]:
                name, _, value = h.partition(b":")
                if name.strip().lower() == b"content-length":
                    self.length = int(value.strip())
            if self.status == 101:
                return True
        if len(self.buf) >= self.length:
            self.body, self.buf = self.buf[:self.length], self.buf[self.length:]
            return True
        return False


def request(path, headers=None):
    lines = [f"GET {path} HTTP/1.1", "Host: 127.0.0.1"]
    lines += [f"{k}: {v}" for k, v in (headers or {}).items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def handshake_request(token):
    key = base64.b64encode(os.urandom(16)).decode()
    return request(f"/ws?authorization={token}", {
        "Upgrade": "websocket", "Connection": "Upgrade", "Sec-WebSocket-Key": key, "Sec-WebSocket-Version": "13"})


def close_frame(data):
    """(complete, code, reason) of the server's first frame in data; code None for a frame that is
    not a close."""
    if len(data) < 2:
        return False, None, ""
    opcode, n = data[0] & 0x0F, data[1] & 0x7F
    at = 2
    if n == 126:
        if len(data) < 4:
            return False, None, ""
        n, at = struct.unpack("!H", data[2:4])[0], 4
    elif n == 127:
        if len(data) < 10:
            return False, None, ""
        n, at = struct.unpack("!Q", data[2:10])[0], 10
    if len(data) < at + n:
        return False, None, ""
    payload = data[at:at + n]
    if opcode != 0x8:
        return True, None, payload[:80].decode("utf-8", "replace")
    code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else 1005
    return True, code, payload[2:].decode("utf-8", "replace")


def read_kind(answer, admin_id):
    """The kind of a profile read's answer; "wrong: …" when it is none of the three."""
    if answer is None or answer.status is None:
        return "unanswered"
    if answer.status != 200 or answer.body is None:
        return f"wrong: HTTP {answer.status}"
    try:
        body = json.loads(answer.body)
    except ValueError:
        return "wrong: not JSON"
    code, msg = body.get("code"), str(body.get("msg", ""))
    if code == 0:
        data = body.get("data") or {}
        return "code 0" if data.get("user_id") == admin_id else "wrong: code 0 of another account"
    if code == 402 and msg == LOST_TEXT:
        return "failed read (connection lost)"
    if code == 402 and msg.startswith(BUSY_TEXT):
        return "busy: " + msg[len(BUSY_TEXT):].split("，", 1)[0]
    if code == 402 and msg.startswith("Error ") and msg[6:10].isdigit() and not msg.startswith("Error 20"):
        return "failed read (" + msg.split(")", 1)[0] + "))"
    return f"wrong: code {code} {msg[:80]}"


# ---- one blocking exchange --------------------------------------------------------------------

def exchange(port, raw, source, timeout, ws_quiet=None):
    """(seconds from connecting, Answer or None, close (code, reason) or None) of one exchange on
    a fresh connection; for a handshake, also the close frame that follows within ws_quiet."""
    t0 = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0)) as s:
            s.sendall(raw)
            answer = Answer()
            while True:
                data = s.recv(65536)
                if not data:
                    return time.monotonic() - t0, None, None
                if answer.feed(data):
                    break
            took = time.monotonic() - t0
            if ws_quiet is None or answer.status != 101:
                return took, answer, None
            rest = answer.buf
            s.settimeout(ws_quiet)
            while True:
                done, code, reason = close_frame(rest)
                if done:
                    return time.monotonic() - t0, answer, (code, reason)
                try:
                    data = s.recv(65536)
                except socket.timeout:
                    return took, answer, None  # kept: no close frame
                if not data:
                    return time.monotonic() - t0, answer, (1006, "closed without a frame")
                rest += data
    except OSError:
        return time.monotonic() - t0, None, None


def ws_kind(answer, close):
    if answer is None:
        return "unanswered"
    if answer.status != 101:
        return f"wrong: HTTP {answer.status}"
    if close is None:
        return "kept"
    if close[0] == 1011:
        return "closed 1011"
    if close[0] == 1013 and close[1].startswith(BUSY_TEXT):
        return "closed 1013 busy: " + close[1][len(BUSY_TEXT):].split("，", 1)[0]
    return f"wrong: closed {close[0]} {close[1][:60]}"


# ---- the burst --------------------------------------------------------------------------------

class Waiting:
    """One request of the burst on its own connection, read by the selector loop."""

    def __init__(self, what, sock, raw):
        self.what, self.sock, self.raw = what, sock, raw
        self.answer, self.sent_at, self.took, self.close, self.rest = Answer(), None, None, None, b""
        self.quiet_until = None
        self.done = False


def burst(port, items, give_up, ws_quiet):
    """Sends every item's request at once and reads their answers until each is complete or
    give_up (monotonic) passes."""
    sel = selectors.DefaultSelector()
    for w in items:
        w.sent_at = time.monotonic()
        w.sock.sendall(w.raw)
    for w in items:
        w.sock.setblocking(False)
        sel.register(w.sock, selectors.EVENT_READ, w)
    left = len(items)
    while left and time.monotonic() < give_up:
        now = time.monotonic()
        for w in items:  # a kept console: no close frame came in its quiet time
            if not w.done and w.quiet_until is not None and now >= w.quiet_until:
                w.done, left = True, left - 1
                sel.unregister(w.sock)
        for key, _ in sel.select(timeout=0.01):
            w = key.data
            if w.done:
                continue
            try:
                data = w.sock.recv(65536)
            except OSError:
                data = b""
            now = time.monotonic()
            if not data:
                if w.what == "ws" and w.answer.status == 101:
                    w.close, w.took = (1006, "closed without a frame"), now - w.sent_at
                w.done, left = True, left - 1
                sel.unregister(w.sock)
                continue
            if w.answer.head is None or w.answer.status != 101:
                if not w.answer.feed(data):
                    continue
                w.took = now - w.sent_at
                if w.what != "ws" or w.answer.status != 101:
                    w.done, left = True, left - 1
                    sel.unregister(w.sock)
                    continue
                data, w.quiet_until = w.answer.buf, now + ws_quiet
            w.rest += data
            complete, code, reason = close_frame(w.rest)
            if complete:
                w.close, w.took = (code, reason) if code is not None else (0, "a frame " + reason), now - w.sent_at
                w.done, left = True, left - 1
                sel.unregister(w.sock)
    for w in items:
        w.sock.close()


def connect(port, source):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s


# ---- the lock ---------------------------------------------------------------------------------

class Lock:
    """LOCK TABLES on a database connection of its own (the mysql client), held until release."""

    def __init__(self, db_port, db, table):
        self.client = subprocess.Popen(
            ["mysql", "-h127.0.0.1", f"-P{db_port}", "-uplindor", "-pplindor", "-N", "-B", "--unbuffered", db],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.table = table

    def _say(self, sql, mark):
        self.client.stdin.write(f"{sql}; SELECT '{mark}';\n")
        self.client.stdin.flush()
        line = self.client.stdout.readline().strip()
        if line != mark:
            raise SystemExit(f"{sql}: {line or self.client.stderr.read()}")

    def take(self):
        self._say(f"LOCK TABLES {self.table} WRITE", "locked")
        return time.monotonic()

    def release(self):
        self._say("UNLOCK TABLES", "unlocked")
        t = time.monotonic()
        self.client.stdin.close()
        self.client.wait(timeout=10)
        return t


class Freeze:
    """The run's own database server stopped (SIGSTOP) until release: a frozen database, whose
    connections stay open and answer nothing."""

    def __init__(self, pid):
        self.pid = pid

    def take(self):
        os.kill(self.pid, signal.SIGSTOP)
        return time.monotonic()

    def release(self):
        os.kill(self.pid, signal.SIGCONT)
        return time.monotonic()


# ---- figures ----------------------------------------------------------------------------------

def quantile(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * q))]


def spread(values):
    v = sorted(values)
    if not v:
        return "n=0"
    return "n=%d min=%.3f p50=%.3f p99=%.3f max=%.3f" % (len(v), v[0], quantile(v, .5), quantile(v, .99), v[-1])


def main():
    a = parse_args()
    login_body = json.dumps({"user_name": a.user, "password": a.password}).encode()
    with socket.create_connection(("127.0.0.1", a.port), timeout=30) as s:
        s.sendall(b"POST /api/user/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\n\r\n%s" % (len(login_body), login_body))
        answer = Answer()
        while not answer.feed(s.recv(65536)):
            pass
    logged = json.loads(answer.body)
    if logged.get("code") != 0:
        raise SystemExit(f"login: {logged}")
    token, admin_id = logged["data"]["token"], logged["data"]["id"]
    me = request("/api/user/me", {"Authorization": token})
    faults = []

    # The token works, and a console of it is kept; then the account's kept read runs out.
    _, first, _ = exchange(a.port, me, a.read_from, 30)
    if read_kind(first, admin_id) != "code 0":
        raise SystemExit(f"the profile read before the lock: {read_kind(first, admin_id)}")
    _, hs, close = exchange(a.port, handshake_request(token), a.ws_from, 30, a.ws_quiet)
    if ws_kind(hs, close) != "kept":
        raise SystemExit(f"the handshake before the lock: {ws_kind(hs, close)}")
    time.sleep(3.5)

    items = [Waiting("read", connect(a.port, a.read_from), me) for _ in range(a.reads)]
    items += [Waiting("ws", connect(a.port, a.ws_from), handshake_request(token)) for _ in range(a.ws)]
    lock = Freeze(a.freeze_pid) if a.freeze_pid else Lock(a.db_port, a.db, a.table)
    locked_at = lock.take()
    wall_start = time.time()

    pings = [None] * int(a.lock_seconds / PING_EVERY)
    bad_pings = []

    def ping(k):
        time.sleep(max(0.0, locked_at + k * PING_EVERY - time.monotonic()))
        took, answer, _ = exchange(a.port, request("/api/ping"), a.ping_from, PING_TIMEOUT)
        if answer is not None and (answer.status != 200 or answer.body != PING_BODY):
            bad_pings.append(f"ping {k}: HTTP {answer.status} {answer.body!r:.80}")
        pings[k] = took if answer is not None and answer.status == 200 and answer.body == PING_BODY else None

    pingers = [threading.Thread(target=ping, args=(k,)) for k in range(len(pings))]
    for t in pingers:
        t.start()
    released = {}

    def release():
        time.sleep(max(0.0, locked_at + a.lock_seconds - time.monotonic()))
        released["at"] = lock.release()

    releaser = threading.Thread(target=release)
    releaser.start()
    limit = a.deadline + 10
    burst(a.port, items, locked_at + max(a.lock_seconds, limit) + 5, a.ws_quiet)
    for t in pingers:
        t.join()
    releaser.join()
    wall_end = time.time()
    machine = load.judge(os.environ["BENCH_LOAD"], wall_start, wall_end)

    # Once the lock is gone the token reads and connects again.
    _, after, _ = exchange(a.port, me, a.read_from, 30)
    after_read = read_kind(after, admin_id)
    _, hs, close = exchange(a.port, handshake_request(token), a.ws_from, 30, a.ws_quiet)
    after_ws = ws_kind(hs, close)

    reads = [w for w in items if w.what == "read"]
    handshakes = [w for w in items if w.what == "ws"]
    read_kinds = collections.defaultdict(list)
    for w in reads:
        read_kinds[read_kind(w.answer if w.answer.head is not None else None, admin_id)].append(w.took)
    ws_kinds = collections.defaultdict(list)
    for w in handshakes:
        ws_kinds[ws_kind(w.answer if w.answer.head is not None else None, w.close)].append(w.took)
    answered_pings = sorted(p for p in pings if p is not None)

    held = released["at"] - locked_at
    print(f"LOCK TABLES {a.table} WRITE held {held:.1f} s; statement deadline {a.deadline:g} s "
          f"(MYSQL_LOCK_WAIT_TIMEOUT); the aim's bound {limit:g} s")
    print(f"pings from {a.ping_from} every {PING_EVERY} s during the lock: {spread(answered_pings)} "
          f"unanswered within {PING_TIMEOUT:g} s={len(pings) - len(answered_pings)} "
          f"over 1 s={sum(1 for p in answered_pings if p > 1)}")
    print(f"{a.reads} profile reads of one token from {a.read_from}, sent at once as the lock was taken:")
    for kind, times in sorted(read_kinds.items()):
        print(f"  {kind}: {spread([t for t in times if t is not None])}")
    print(f"{a.ws} console handshakes of that token from {a.ws_from}, sent with them:")
    for kind, times in sorted(ws_kinds.items()):
        print(f"  {kind}: {spread([t for t in times if t is not None])}")
    print(f"after the release: a profile read {after_read}, a handshake {after_ws}")
    print(machine.line)

    faults += bad_pings
    faults += [f"read: {k} ({len(v)})" for k, v in read_kinds.items() if k.startswith("wrong")]
    faults += [f"handshake: {k} ({len(v)})" for k, v in ws_kinds.items() if k.startswith("wrong")]
    if after_read != "code 0":
        faults.append(f"the profile read after the release: {after_read}")
    if after_ws != "kept":
        faults.append(f"the handshake after the release: {after_ws}")
    for f in faults:
        print("  wrong answer: " + f)
    waited = [w.took for w in reads + handshakes]
    unanswered = sum(1 for w in reads if read_kind(w.answer if w.answer.head is not None else None, admin_id)
                     == "unanswered") + len(ws_kinds.get("unanswered", []))
    within = not unanswered and all(t is not None and t <= limit for t in waited)
    pings_met = len(answered_pings) == len(pings) and all(p <= 1 for p in answered_pings)
    print("every answer right (pings, reads, handshakes, the read and handshake after): %s"
          % ("met" if not faults else "NOT met"))
    print("every ping within 1 s during the lock: %s" % load.verdict(pings_met, machine.busy))
    print("every read and handshake answered within %g s: %s" % (limit, load.verdict(within, machine.busy)))


if __name__ == "__main__":
    main()
