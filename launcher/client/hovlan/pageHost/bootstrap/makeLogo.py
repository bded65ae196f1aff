#!/usr/bin/env python3
"""Draws the launcher's logo, a 128 x 128 PNG: a rounded square shading from deep blue to teal with
a white chevron, written from first principles (zlib and struct only).

usage: makeLogo.py OUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 128


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(distance, half_width):
    # One pixel of soft edge.
    return max(0.0, min(1.0, half_width + 0.5 - distance))


def pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    # Rounded square: corner radius 24, one pixel of soft edge.
    r, lo, hi = 24.0, 4.0, SIZE - 4.0
    qx = max(lo + r - cx, 0.0, cx - (hi - r))
    qy = max(lo + r - cy, 0.0, cy - (hi - r))
    edge = math.hypot(qx, qy) - r
    alpha = max(0.0, min(1.0, 0.5 - edge))
    if cx < lo or cx > hi or cy < lo or cy > hi:
        alpha = 0.0
    t = (cx + cy) / (2 * SIZE)
    base = (int(16 + 10 * t), int(48 + 120 * t), int(120 + 40 * t))
    # The chevron: two strokes meeting at the bottom.
    d = min(distance_to_segment(cx, cy, 34, 36, 64, 96), distance_to_segment(cx, cy, 94, 36, 64, 96))
    w = coverage(d, 9.0)
    rgb = tuple(int(round(c * (1 - w) + 255 * w)) for c in base)
    return rgb + (int(round(255 * alpha)),)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
