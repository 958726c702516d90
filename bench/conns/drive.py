#!/usr/bin/env python3
"""One address holding as many connections as it can, each with half a request, while clients of
other addresses ping (bench/conns/run). Prints one JSON line of what it saw."""
import errno
import json
import resource
import selectors
import socket
import sys
import threading
import time

PING = b"GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n"
PING_BODY = b'{"code":0,"msg":"Pong"}'
HALF = b"GET /api/ping HTTP/1.1\r\nHost: x\r\n"  # never ends


def ping_once(port, source):
    """Seconds to a whole, right ping answer on a fresh connection; None when it failed."""
    t0 = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0)) as s:
            s.sendall(PING)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    return None
                data += chunk
            head, _, body = data.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            while len(body) < length:
                chunk = s.recv(4096)
                if not chunk:
                    return None
                body += chunk
            if not head.startswith(b"HTTP/1.1 200 ") or body != PING_BODY:
                return None
    except OSError:
        return None
    return time.monotonic() - t0


def main():
    port, duration, most = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
    holder, pingers = sys.argv[4], sys.argv[5].split(",")
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    stop = time.monotonic() + duration
    pings, lock = [], threading.Lock()

    def pinger():
        i = 0
        next_at = time.monotonic()
        while time.monotonic() < stop:
            took = ping_once(port, pingers[i % len(pingers)])
            with lock:
                pings.append(took)
            i += 1
            next_at += 0.25
            time.sleep(max(0.0, next_at - time.monotonic()))

    t = threading.Thread(target=pinger)
    t.start()
    sel = selectors.DefaultSelector()
    held, opened, closed, most_held, refused_connects = {}, 0, 0, 0, 0
    while time.monotonic() < stop:
        for _ in range(256):
            if len(held) >= most:
                break
            s = socket.socket()
            s.settimeout(1.0)
            try:
                s.bind((holder, 0))
                s.connect(("127.0.0.1", port))
                s.sendall(HALF)
            except OSError as e:
                s.close()
                refused_connects += 1
                if e.errno == errno.EADDRINUSE:  # its ports are all in use
                    break
                continue
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ)
            held[s.fileno()] = s
            opened += 1
        most_held = max(most_held, len(held))
        for key, _ in sel.select(timeout=0.01):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if not data:  # closed by the server: opened again in the next round
                sel.unregister(s)
                del held[s.fileno()]
                s.close()
                closed += 1
    t.join()
    answered = [p for p in pings if p is not None]
    answered.sort()
    print(json.dumps({
        "opened": opened, "closed_by_server": closed, "most_held": most_held,
        "connects_failed": refused_connects, "pings": len(pings), "pings_failed": len(pings) - len(answered),
        "p50": answered[len(answered) // 2] if answered else None,
        "max": answered[-1] if answered else None,
        "over_1s": sum(1 for p in answered if p > 1.0),
    }))
    for s in held.values():
        s.close()


if __name__ == "__main__":
    main()
