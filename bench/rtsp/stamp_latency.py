#!/usr/bin/env python3
"""Reads raw 8-bit grey pictures (WIDTH x HEIGHT each) from standard input, as
a player decodes them, reads the time stamp strip the video service paints into
every live picture (sim/videosvc/frame_stamp.h: the wall-clock milliseconds at
which the painting began, low 32 bits) and prints, for every picture, the
milliseconds from painted to decoded. With --skip N the first N seconds are
left out (start-up, first key frame).

  stamp_latency.py WIDTH HEIGHT [--skip SECONDS] [--seconds SECONDS] > lines
Each line: "frame MS_SINCE_START LATENCY_MS" or "unreadable MS_SINCE_START".
"""
import sys
import time

LEFT, TOP, CELL, CELLS = 16, 1048, 24, 34


def cell_luma(buf, w, h, i):
    sx, sy = w / 1920.0, h / 1080.0
    left = (LEFT + i * CELL + CELL // 4) * sx
    top = (TOP + CELL // 4) * sy
    x0, y0 = int(left), int(top)
    x1, y1 = int(left + CELL // 2 * sx), int(top + CELL // 2 * sy)
    total = n = 0
    for y in range(y0, min(y1 + 1, h)):
        row = buf[y * w + x0:y * w + min(x1 + 1, w)]
        total += sum(row)
        n += len(row)
    return total // n if n else 0


def read_stamp(buf, w, h):
    white, black = cell_luma(buf, w, h, 0), cell_luma(buf, w, h, 1)
    if white - black < 100:
        return None
    threshold = (white + black) // 2
    v = 0
    for i in range(2, CELLS):
        v = (v << 1) | (1 if cell_luma(buf, w, h, i) > threshold else 0)
    return v


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    args = sys.argv[3:]
    skip = float(args[args.index('--skip') + 1]) if '--skip' in args else 0
    seconds = float(args[args.index('--seconds') + 1]) if '--seconds' in args else 1e9
    size = w * h
    start = time.monotonic()
    out = sys.stdout
    stdin = sys.stdin.buffer
    while True:
        buf = stdin.read(size)
        if len(buf) < size:
            break
        now_ms = time.time_ns() // 1000000
        since = time.monotonic() - start
        if since < skip:
            continue
        if since > skip + seconds:
            break
        stamp = read_stamp(buf, w, h)
        if stamp is None:
            out.write('unreadable %d\n' % int(since * 1000))
        else:
            out.write('frame %d %d\n' % (int(since * 1000), (now_ms - stamp) % (1 << 32)))
        out.flush()


if __name__ == '__main__':
    main()
