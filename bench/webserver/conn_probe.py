#!/usr/bin/env python3
"""How long a web server keeps connections that never finish a request.

Opens N connections to HOST:PORT, either slowloris (a request line, then one
header byte every INTERVAL seconds) or idle (nothing sent), and prints how
many the server still holds open after each PROBE seconds, and how many new
connections it still accepts and answers meanwhile.

  conn_probe.py --mode slowloris --count 200 --interval 5 --duration 60 PORT
  conn_probe.py --mode idle --count 1000 --duration 60 PORT
"""
import argparse
import select
import socket
import time


def still_open(sock, got):
    """False once the server has closed (EOF or reset); what it sent goes
    into got[sock]."""
    try:
        while True:
            r, _, _ = select.select([sock], [], [], 0)
            if not r:
                return True
            data = sock.recv(4096)
            if not data:
                return False
            got[sock] = got.get(sock, b"") + data
    except OSError:
        return False


def served(port):
    """Whether a fresh connection gets a reply to a static file request."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=3) as s:
            s.sendall(b"GET /html/css/style.css HTTP/1.0\r\n\r\n")
            return s.recv(16).startswith(b"HTTP/1.")
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--mode", choices=["slowloris", "idle"], default="idle")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--interval", type=float, default=5.0)
    ap.add_argument("--duration", type=float, default=60.0)
    ap.add_argument("--probe", type=float, default=10.0)
    a = ap.parse_args()
    socks = []
    for _ in range(a.count):
        s = socket.create_connection(("127.0.0.1", a.port))
        if a.mode == "slowloris":
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        socks.append(s)
    start = time.monotonic()
    got = {}
    gone = set()
    next_byte = start + a.interval
    next_probe = start + a.probe
    while True:
        now = time.monotonic()
        if a.mode == "slowloris" and now >= next_byte:
            for s in socks:
                if s in gone:
                    continue
                try:
                    s.send(b"X")
                except OSError:
                    pass
            next_byte += a.interval
        if now >= next_probe:
            for s in socks:
                if s not in gone and not still_open(s, got):
                    gone.add(s)
            alive = a.count - len(gone)
            refused = sum(1 for s in socks if got.get(s, b"").startswith(b"HTTP/1.1 503"))
            print(f"{a.mode} t={now - start:5.1f}s open={alive}/{a.count} refused_503={refused} "
                  f"new_request_served={served(a.port)}", flush=True)
            next_probe += a.probe
            if now - start >= a.duration:
                break
        time.sleep(0.05)
    for s in socks:
        s.close()


if __name__ == "__main__":
    main()
