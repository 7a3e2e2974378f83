#!/usr/bin/env python3
"""Draws TessraDrop's application icon and writes it as an RGBA PNG.

The icon is a rounded square (corner radius 22% of the side) filled with a vertical gradient from
#8a78ff at the top to #5843d4 at the bottom, carrying a white upload glyph: an arrow pointing up
out of an open tray. Outside the rounded square the image is transparent.

Every shape is a union of round-capped strokes (segments with a radius), so each pixel's coverage
comes from its signed distance to the shape: coverage = clamp(0.5 - distance, 0, 1), measured from
the pixel's centre. That gives one-pixel anti-aliased edges without supersampling, and the same
bytes on every run and machine. Only the standard library is used (PNG written with zlib + struct).

Usage: gen_app_icon.py [--size N] [OUTPUT]   (default: 1024, resources/app-icon.png of this checkout)
"""

import math
import pathlib
import struct
import sys
import zlib

TOP_COLOUR = (0x8A, 0x78, 0xFF)
BOTTOM_COLOUR = (0x58, 0x43, 0xD4)
CORNER_RADIUS = 0.22  # of the side

# The glyph, on a 1024-unit grid (scaled to the output size). Each stroke is a polyline drawn with
# round caps and joins, STROKE_RADIUS thick on each side of its centre line.
STROKE_RADIUS = 46
GLYPH_STROKES = [
    # Arrow: shaft and the two arms of the head, meeting at the tip.
    [(512, 236), (512, 640)],
    [(336, 412), (512, 236), (688, 412)],
    # Tray: left wall, floor, right wall.
    [(236, 560), (236, 790), (788, 790), (788, 560)],
]


def new_plane(n: int) -> list[list[float]]:
    return [[0.0] * n for _ in range(n)]


def draw_segment(plane: list[list[float]], ax: float, ay: float, bx: float, by: float, r: float) -> None:
    """Unions a round-capped segment from (ax, ay) to (bx, by), radius r, into the coverage plane."""
    n = len(plane)
    x0 = max(0, math.floor(min(ax, bx) - r - 1))
    x1 = min(n, math.ceil(max(ax, bx) + r + 1))
    y0 = max(0, math.floor(min(ay, by) - r - 1))
    y1 = min(n, math.ceil(max(ay, by) + r + 1))
    dx, dy = bx - ax, by - ay
    length_sq = dx * dx + dy * dy
    sqrt = math.sqrt
    for y in range(y0, y1):
        row = plane[y]
        qy = y + 0.5 - ay
        for x in range(x0, x1):
            qx = x + 0.5 - ax
            t = (qx * dx + qy * dy) / length_sq if length_sq else 0.0
            if t < 0.0:
                t = 0.0
            elif t > 1.0:
                t = 1.0
            ex = qx - t * dx
            ey = qy - t * dy
            c = 0.5 + r - sqrt(ex * ex + ey * ey)
            if c > 0.0:
                if c > 1.0:
                    c = 1.0
                if c > row[x]:
                    row[x] = c


def rounded_square_coverage(n: int, radius: float) -> list[list[float]]:
    """Coverage of the square [0, n]^2 with rounded corners. Rows away from the corners are full."""
    plane = []
    full = [1.0] * n
    for y in range(n):
        py = y + 0.5
        if radius <= py <= n - radius:
            plane.append(full)
            continue
        cy = radius if py < radius else n - radius
        row = [1.0] * n
        for x in range(n):
            px = x + 0.5
            if radius <= px <= n - radius:
                continue
            cx = radius if px < radius else n - radius
            c = 0.5 + radius - math.hypot(px - cx, py - cy)
            row[x] = 0.0 if c <= 0.0 else (1.0 if c >= 1.0 else c)
        plane.append(row)
    return plane


def render(n: int) -> bytes:
    """The icon as raw 8-bit RGBA rows, each prefixed with PNG filter byte 0."""
    scale = n / 1024
    glyph = new_plane(n)
    for stroke in GLYPH_STROKES:
        points = [(x * scale, y * scale) for x, y in stroke]
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            draw_segment(glyph, ax, ay, bx, by, STROKE_RADIUS * scale)
    shape = rounded_square_coverage(n, CORNER_RADIUS * n)

    out = bytearray()
    for y in range(n):
        f = (y + 0.5) / n
        bg = [a + (b - a) * f for a, b in zip(TOP_COLOUR, BOTTOM_COLOUR)]
        glyph_row = glyph[y]
        shape_row = shape[y]
        out.append(0)
        row = bytearray(4 * n)
        plain = bytes(round(v) for v in bg)
        for x in range(n):
            alpha = shape_row[x]
            if alpha <= 0.0:
                continue  # stays transparent black
            g = glyph_row[x]
            if g == 0.0:
                rgb = plain
            else:
                rgb = bytes(round(v + (255 - v) * g) for v in bg)
            i = 4 * x
            row[i:i + 3] = rgb
            row[i + 3] = round(alpha * 255)
        out += row
    return bytes(out)


def png(n: int, raw: bytes) -> bytes:
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main() -> int:
    args = sys.argv[1:]
    size = 1024
    if len(args) >= 2 and args[0] == "--size":
        size = int(args[1])
        args = args[2:]
    if len(args) > 1 or (args and args[0].startswith("-")) or size < 16:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    default = pathlib.Path(__file__).resolve().parent.parent / "resources" / "app-icon.png"
    target = pathlib.Path(args[0]) if args else default
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(png(size, render(size)))
    print(f"wrote {target} ({size}x{size})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
