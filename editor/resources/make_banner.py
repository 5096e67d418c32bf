#!/usr/bin/env python3
"""Draws the editor's banner picture (banner.png): an envelope and the word
TORVEX in block letters. Plain Python, no imaging library; run it again after
changing the drawing and check the PNG in."""
import struct
import sys
import zlib

W, H = 220, 44
BG = (255, 255, 255)
BLUE = (24, 64, 140)
LIGHT = (214, 228, 250)
ORANGE = (232, 128, 24)

px = [[BG for _ in range(W)] for _ in range(H)]


def rect(x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            px[y][x] = c


def line(x0, y0, x1, y1, c):
    steps = max(abs(x1 - x0), abs(y1 - y0))
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        rect(x, y, x + 2, y + 2, c)


# Envelope with its flap.
ex, ey, ew, eh = 6, 8, 40, 28
rect(ex, ey, ex + ew, ey + eh, LIGHT)
for x0, y0, x1, y1 in [(ex, ey, ex + ew - 2, ey), (ex, ey + eh - 2, ex + ew - 2, ey + eh - 2),
                       (ex, ey, ex, ey + eh - 2), (ex + ew - 2, ey, ex + ew - 2, ey + eh - 2),
                       (ex, ey, ex + ew // 2 - 1, ey + eh // 2), (ex + ew - 2, ey, ex + ew // 2 - 1, ey + eh // 2)]:
    line(x0, y0, x1, y1, BLUE)
rect(ex + ew - 12, ey + eh - 10, ex + ew - 4, ey + eh - 4, ORANGE)  # the stamp of a sent mail

# 5x7 block letters.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
}
scale, x = 4, 58
for ch in "TORVEX":
    for gy, row in enumerate(GLYPHS[ch]):
        for gx, bit in enumerate(row):
            if bit == "#":
                rect(x + gx * scale, 8 + gy * scale, x + (gx + 1) * scale, 8 + (gy + 1) * scale, BLUE)
    x += 6 * scale
rect(58, 39, x - scale, 41, ORANGE)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in px)
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
with open(sys.argv[1] if len(sys.argv) > 1 else "banner.png", "wb") as f:
    f.write(png)
