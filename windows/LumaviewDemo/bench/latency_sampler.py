#!/usr/bin/env python3
"""Reads grey screen grabs (ffmpeg x11grab, rawvideo gray) from stdin and, for each named
screen region, the time stamp painted in the frame shown there (latency_stamp.h). Prints, per
region, the median and 95th percentile of the age of each distinct frame when first seen.

Usage: latency_sampler.py WIDTH HEIGHT SECONDS NAME=X,Y,W,H ...
"""
import statistics
import sys
import time

BLOCKS = 32
MODULUS = 1 << 24
# An age beyond this is a torn picture that passed the check bits by chance (1 in 256).
PLAUSIBLE_MS = 10000


def decode(frame, width, x, y, w, h):
    blocks = 0
    for i in range(BLOCKS):
        px = x + int((i + 0.5) * w / BLOCKS)
        blocks = (blocks << 1) | (frame[(y + h // 2) * width + px] > 128)
    t = blocks >> 8
    check = ((t >> 16) + (t >> 8) + t) & 0xFF
    return t if check == (blocks & 0xFF) else None


def main():
    width, height, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    regions = {}
    for spec in sys.argv[4:]:
        name, box = spec.split("=")
        regions[name] = tuple(int(v) for v in box.split(","))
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
        for name, (x, y, w, h) in regions.items():
            stamp = decode(frame, width, x, y, w, h)
            if stamp is None or stamp in first_seen[name]:
                continue
            age = (now_ms % MODULUS - stamp) % MODULUS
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
