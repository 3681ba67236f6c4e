#!/usr/bin/env python3
"""What one client address can take of a web server on 127.0.0.1:PORT, and
whether a second address is still served meanwhile.

The flooding client connects from 127.0.0.2, the probing one from 127.0.0.3
(both loopback addresses). Modes:
  trickle  COUNT connections each send a POST header (Content-Length 60000, under the
           server's body limit)
           and then one body byte every 2 s;
  idle     COUNT connections send nothing;
  linger   COUNT connections each send a request the server refuses (a body
           over its limit), then one byte a second while it drains;
  idle-ws  COUNT websockets (logged in with COOKIE) that send nothing;
  deaf-ws  one websocket that never reads while another sends 4,000-byte
           texts; prints the server's resident memory (PID) as it goes.
For the flood modes, every second the probe asks for a static file from the
second address and prints how many of its requests were answered within 1 s.

  fairness_probe.py --mode trickle --count 256 --duration 40 80
  fairness_probe.py --mode deaf-ws --cookie 'korvane_parking=1' --pid 123 80
"""
import argparse
import socket
import time

FLOOD = "127.0.0.2"
PROBE = "127.0.0.3"


def connect(port, source, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.settimeout(3)
    s.connect(("127.0.0.1", port))
    return s


def probe(port):
    """Seconds a static file request from the second address took, or None."""
    start = time.monotonic()
    try:
        with connect(port, PROBE) as s:
            s.settimeout(1.0)
            s.sendall(b"GET /html/css/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            if s.recv(16).startswith(b"HTTP/1.1 200"):
                return time.monotonic() - start
    except OSError:
        pass
    return None


def websocket(port, cookie, source=FLOOD, rcvbuf=0):
    s = connect(port, source, rcvbuf)
    s.sendall(("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               f"Cookie: {cookie}\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        data = s.recv(4096)
        if not data:
            break
        head += data
    return s if head.startswith(b"HTTP/1.1 101") else None


def text_frame(payload):
    n = len(payload)
    head = bytes([0x81])
    head += bytes([0x80 | 126]) + n.to_bytes(2, "big") if n < 65536 else bytes([0x80 | 127]) + n.to_bytes(8, "big")
    return head + b"\0\0\0\0" + payload


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def flood(a):
    socks = []
    for _ in range(a.count):
        try:
            if a.mode == "idle-ws":
                s = websocket(a.port, a.cookie)
                if s is None:
                    continue
            else:
                s = connect(a.port, FLOOD)
            if a.mode == "trickle":
                s.sendall(b"POST /html/css/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 60000\r\n\r\n")
            elif a.mode == "linger":
                s.sendall(b"POST /html/css/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10000000\r\n\r\n")
            socks.append(s)
        except OSError:
            pass
    start = time.monotonic()
    answered = total = 0
    worst = 0.0
    interval = 1 if a.mode == "linger" else 2
    next_byte = start + interval
    while time.monotonic() - start < a.duration:
        if a.mode in ("trickle", "linger") and time.monotonic() >= next_byte:
            for s in socks:
                try:
                    s.send(b"x")
                except OSError:
                    pass
            next_byte += interval
        asked = time.monotonic()
        took = probe(a.port)
        total += 1
        if took is not None and took <= 1.0:
            answered += 1
            worst = max(worst, took)
        time.sleep(max(0.0, 1.0 - (time.monotonic() - asked)))
    print(f"{a.mode}: {len(socks)} flooding connections from {FLOOD}; requests from {PROBE} "
          f"answered within 1 s: {answered}/{total} (slowest {worst * 1000:.0f} ms)", flush=True)
    for s in socks:
        s.close()


def deaf(a):
    deaf_ws = websocket(a.port, a.cookie, FLOOD, rcvbuf=4096)
    sender = websocket(a.port, a.cookie, PROBE)
    if deaf_ws is None or sender is None:
        print("deaf-ws: upgrade refused (log in first)")
        return
    before = rss_kb(a.pid)
    frame = text_frame(b"t" * 4000)
    start = time.monotonic()
    sent = 0
    sender.settimeout(0.5)
    peak = before
    try:
        while time.monotonic() - start < a.duration:
            sender.sendall(frame)
            sent += 1
            if sent % 200 == 0:
                peak = max(peak, rss_kb(a.pid))
    except OSError:
        pass
    peak = max(peak, rss_kb(a.pid))
    print(f"deaf-ws: {sent} texts of 4000 bytes in {a.duration:.0f} s; webportal resident "
          f"{before} kB before, {peak} kB at most", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--mode", choices=["trickle", "idle", "linger", "idle-ws", "deaf-ws"],
                    default="trickle")
    ap.add_argument("--count", type=int, default=256)
    ap.add_argument("--duration", type=float, default=40.0)
    ap.add_argument("--cookie", default="")
    ap.add_argument("--pid", type=int, default=0)
    a = ap.parse_args()
    if a.mode == "deaf-ws":
        deaf(a)
    else:
        flood(a)


if __name__ == "__main__":
    main()
