#!/usr/bin/env python3
"""Requests at an operator's pace on one keep-alive connection, every answer checked as
answers.lua checks it (KIND "ping": status 200 and the ping body; "ok": status 200 and an envelope
of code 0). Each request is sent at its slot of RATE a second, or at once when the one before
answered late. Usage: paced.py PORT KIND REQUESTS RATE SECONDS [turn], REQUESTS a file of
"path<TAB>Authorization value" lines: the first for every request, or with `turn` each line in
turn. Prints "answers N failed F seconds S rate R reuse U", U the fewest seconds between two sends
of one line ("none" when no line was sent twice)."""
import http.client
import sys
import time

PING_BODY = b'{"code":0,"msg":"Pong"}'


def main(port, kind, requests, rate, seconds, turn):
    with open(requests) as f:
        lines = [line.rstrip("\n").partition("\t") for line in f if line.strip()]
    if not turn:
        lines = lines[:1]
    lines = [(path, {"Authorization": auth} if auth else {}) for path, _, auth in lines]
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    answers = failed = 0
    sent = [None] * len(lines)
    reuse = None
    start = time.monotonic()
    at = start
    while at - start < seconds:
        pause = at - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        line = answers % len(lines)
        path, headers = lines[line]
        now = time.monotonic()
        if sent[line] is not None and (reuse is None or now - sent[line] < reuse):
            reuse = now - sent[line]
        sent[line] = now
        try:
            conn.request("GET", path, headers=headers)
            r = conn.getresponse()
            body = r.read()
            ok = r.status == 200 and (body == PING_BODY if kind == "ping" else body.startswith(b'{"code":0,'))
        except (OSError, http.client.HTTPException):
            conn.close()
            ok = False
        answers += 1
        failed += not ok
        at = max(at + 1 / rate, time.monotonic() - 1 / rate)
    took = time.monotonic() - start
    reused = "none" if reuse is None else f"{reuse:.2f}"
    print(f"answers {answers} failed {failed} seconds {took:.2f} rate {answers / took:.1f} reuse {reused}")


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5]),
         sys.argv[6:7] == ["turn"])
