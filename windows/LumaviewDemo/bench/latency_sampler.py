#!/usr/bin/env python3
"""Reads grey screen grabs (ffmpeg x11grab, rawvideo gray) from stdin and, for each named
screen region showing a player's picture, the paint time stamped in the frame shown there.
Prints, per region, the median and 95th percentile of the age of each distinct frame when
first seen, and the player's share of frames seen.

Usage: latency_sampler.py WIDTH HEIGHT SECONDS NAME=KIND:X,Y,W,H ...
KIND "bars": the latency bench's own stream (latency_stamp.h: 32 full-height blocks, 24 bits
of milliseconds and 8 check bits). KIND "strip": the simulated camera's time stamp strip
(34 cells of 24 x 24 at (16, 1048) of 1920 x 1080: white, black, then 32 bits of the
milliseconds, most significant first).
"""
import statistics
import sys
import time

# An age beyond this is a misread picture (torn between two frames, or a bar code that
# passed its check by chance).
PLAUSIBLE_MS = 10000


def read_bars(frame, width, x, y, w, h):
    blocks = 0
    for i in range(32):
        px = x + int((i + 0.5) * w / 32)
        blocks = (blocks << 1) | (frame[(y + h // 2) * width + px] > 128)
    t = blocks >> 8
    check = ((t >> 16) + (t >> 8) + t) & 0xFF
    return (t, 1 << 24) if check == (blocks & 0xFF) else None


def read_strip(frame, width, x, y, w, h):
    def cell(i):
        px = x + int((16 + 24 * i + 12) * w / 1920)
        py = y + int((1048 + 12) * h / 1080)
        return frame[py * width + px]

    white, black = cell(0), cell(1)
    if white - black < 80:
        return None
    threshold = (white + black) / 2
    value = 0
    for i in range(32):
        value = (value << 1) | (cell(2 + i) > threshold)
    return (value, 1 << 32)


READERS = {"bars": read_bars, "strip": read_strip}


def main():
    width, height, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    regions = {}
    for spec in sys.argv[4:]:
        name, rest = spec.split("=")
        kind, box = rest.split(":")
        regions[name] = (READERS[kind], tuple(int(v) for v in box.split(",")))
    first_seen = {name: {} for name in regions}
    size = width * height
    stream = sys.stdin.buffer
    end = time.time() + seconds
    grabs = 0
    while time.time() < end:
        frame = stream.read(size)
        if len(frame) < size:
            break
        now_ms = int(time.time() * 1000)
        grabs += 1
        for name, (reader, (x, y, w, h)) in regions.items():
            found = reader(frame, width, x, y, w, h)
            if found is None or found[0] in first_seen[name]:
                continue
            stamp, modulus = found
            age = (now_ms % modulus - stamp) % modulus
            if age < PLAUSIBLE_MS:
                first_seen[name][stamp] = age
    print(f"grabs {grabs} in {seconds:.0f} s")
    for name, ages in first_seen.items():
        values = sorted(ages.values())
        if not values:
            print(f"{name}: no frame recognised")
            continue
        p95 = values[min(len(values) - 1, int(0.95 * len(values)))]
        print(f"{name}: frames {len(values)} median {statistics.median(values):.0f} ms "
              f"p95 {p95} ms")


if __name__ == "__main__":
    main()
