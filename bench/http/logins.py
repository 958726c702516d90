#!/usr/bin/env python3
"""Logs the administrators PREFIX1 .. PREFIXN in with PASSWORD on the back end at PORT, each
TIMES times (a session and token each time), from PARALLEL keep-alive connections (fewer than
the password checks' queue holds, so that none is answered busy for the queue), and writes
"id<TAB>token" a line each to OUT: every administrator's first token in name order, then every
second one, and so on, so that neighbouring lines are other administrators. A login answered
anything but code 0 is tried again a few times; one that never succeeds ends the run with its
answer. Usage: logins.py PORT PREFIX N TIMES PASSWORD PARALLEL OUT"""
import http.client
import json
import sys
import threading
import time


def main(port, prefix, accounts, times, password, parallel, out):
    count = accounts * times
    results = [None] * count
    failure = []
    next_index = [0]
    lock = threading.Lock()

    def take():
        with lock:
            if failure or next_index[0] >= count:
                return None
            next_index[0] += 1
            return next_index[0] - 1

    def login(conn, name):
        body = json.dumps({"user_name": name, "password": password})
        conn.request("POST", "/api/user/login", body=body, headers={"Content-Type": "application/json"})
        return json.loads(conn.getresponse().read())

    def work():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        while (i := take()) is not None:
            name = f"{prefix}{i % accounts + 1}"
            answer = None
            for attempt in range(5):
                try:
                    answer = login(conn, name)
                except (OSError, http.client.HTTPException, ValueError) as e:
                    conn.close()
                    answer = {"error": str(e)}
                if answer.get("code") == 0:
                    break
                time.sleep(0.2 * (attempt + 1))
            if answer.get("code") != 0:
                with lock:
                    failure.append(f"login {name} failed: {json.dumps(answer, ensure_ascii=False)[:300]}")
                return
            results[i] = f"{answer['data']['id']}\t{answer['data']['token']}"

    threads = [threading.Thread(target=work) for _ in range(parallel)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failure:
        raise SystemExit(failure[0])
    with open(out, "w") as f:
        f.writelines(line + "\n" for line in results)


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6]),
         sys.argv[7])
