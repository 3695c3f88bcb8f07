#!/usr/bin/env python3
"""Draws the program icon (a blue square with three white bars, laid out on a 64-unit grid) as the
hicolor PNG sizes and the scalable SVG. Run it again after changing the shapes below."""
import os
import struct
import zlib

BLUE = (40, 100, 180)
WHITE = (255, 255, 255)
SQUARE = (4, 4, 60, 60)
BARS = [(14, 18, 50, 24), (14, 30, 50, 36), (14, 42, 50, 48)]
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def coverage(rect, x, y, scale):
    # Share of pixel (x, y) that the rectangle covers, for smooth edges at any size.
    x0, y0, x1, y1 = (v * scale for v in rect)
    w = max(0.0, min(x + 1, x1) - max(x, x0))
    h = max(0.0, min(y + 1, y1) - max(y, y0))
    return w * h


def png(size):
    scale = size / 64
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            a = coverage(SQUARE, x, y, scale)
            b = sum(coverage(r, x, y, scale) for r in BARS)
            rgb = [round(BLUE[i] * (a - b) / a + WHITE[i] * b / a) if a else 0 for i in range(3)]
            row += bytes(rgb + [round(255 * a)])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def svg():
    rect = '<rect x="{}" y="{}" width="{}" height="{}" fill="{}"/>'
    shapes = [rect.format(SQUARE[0], SQUARE[1], SQUARE[2] - SQUARE[0], SQUARE[3] - SQUARE[1], "#2864b4")]
    shapes += [rect.format(r[0], r[1], r[2] - r[0], r[3] - r[1], "#ffffff") for r in BARS]
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">\n  '
            + "\n  ".join(shapes) + "\n</svg>\n")


here = os.path.dirname(os.path.abspath(__file__))
for s in SIZES:
    folder = os.path.join(here, "hicolor", f"{s}x{s}", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "relaydesk.png"), "wb") as f:
        f.write(png(s))
folder = os.path.join(here, "hicolor", "scalable", "apps")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "relaydesk.svg"), "w") as f:
    f.write(svg())
