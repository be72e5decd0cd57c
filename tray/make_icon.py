#!/usr/bin/env python3
"""Draws the tray icon (icon group 101) and writes it as a .ico file.

A blue rounded square with a white "あ" taken from Noto Sans CJK JP Bold,
rasterised here (no image library) with 4 sub-rows per pixel and exact
horizontal coverage, so the output depends only on the font file and this
script: the same input gives the same bytes.

usage: make_icon.py OUTPUT.ico [FONT.ttc]
"""

import struct
import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTCollection

SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
BACKGROUND = (37, 99, 235)  # RGB
MARK = (255, 255, 255)
DEFAULT_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
SUBROWS = 4


class FlattenPen(BasePen):
    """Collects the outline as closed polygons, curves cut into segments."""

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.polygons = []
        self.current = []

    def _moveTo(self, p):
        self.current = [p]

    def _lineTo(self, p):
        self.current.append(p)

    def _curveToOne(self, p1, p2, p3):
        p0 = self.current[-1]
        for i in range(1, 17):
            t = i / 16
            u = 1 - t
            self.current.append((
                u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))

    def _qCurveToOne(self, p1, p2):
        p0 = self.current[-1]
        for i in range(1, 17):
            t = i / 16
            u = 1 - t
            self.current.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                                 u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))

    def _closePath(self):
        if len(self.current) > 2:
            self.polygons.append(self.current)
        self.current = []

    _endPath = _closePath


def glyph_polygons(font_path):
    collection = TTCollection(font_path)
    font = None
    for candidate in collection.fonts:
        names = [r.toUnicode() for r in candidate["name"].names if r.nameID == 1]
        if any("CJK JP" in n for n in names):
            font = candidate
            break
    font = font or collection.fonts[0]
    glyph_name = font.getBestCmap()[ord("あ")]
    glyph_set = font.getGlyphSet()
    pen = FlattenPen(glyph_set)
    glyph_set[glyph_name].draw(pen)
    return pen.polygons, font["head"].unitsPerEm


def coverage(polygons, size):
    """Coverage 0..1 per pixel (row 0 at the top) of the polygons, given in
    pixel units with y pointing down, non-zero winding."""
    cover = [[0.0] * size for _ in range(size)]
    edges = []
    for poly in polygons:
        for i in range(len(poly)):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    for row in range(size):
        for sub in range(SUBROWS):
            y = row + (sub + 0.5) / SUBROWS
            crossings = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    x = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                    crossings.append((x, 1 if y1 > y0 else -1))
            crossings.sort()
            winding = 0
            for i, (x, direction) in enumerate(crossings):
                before = winding
                winding += direction
                if before == 0 and winding != 0:
                    start = x
                elif before != 0 and winding == 0:
                    add_span(cover[row], start, x, size)
    return cover


def add_span(line, left, right, size):
    left = max(0.0, left)
    right = min(float(size), right)
    if right <= left:
        return
    first, last = int(left), min(int(right), size - 1)
    for px in range(first, last + 1):
        a = max(left, px)
        b = min(right, px + 1)
        if b > a:
            line[px] += (b - a) / SUBROWS


def rounded_square_alpha(size, px, py):
    """Coverage of the rounded background square at a pixel (4x4 samples)."""
    radius = size * 0.22
    inside = 0
    for sy in range(4):
        for sx in range(4):
            x = px + (sx + 0.5) / 4
            y = py + (sy + 0.5) / 4
            cx = min(max(x, radius), size - radius)
            cy = min(max(y, radius), size - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / 16


def render(size, polygons, units_per_em):
    # The mark fills about 80% of the square, its em box centred.
    scale = size * 0.80 / units_per_em
    offset_x = size * 0.10
    # Glyph y runs up from the baseline; the em box spans descender..ascender
    # (-120..880 in this font), centred vertically.
    top = 880
    offset_y = size * 0.10

    def to_pixels(p):
        return (offset_x + p[0] * scale, offset_y + (top - p[1]) * scale)

    pixel_polygons = [[to_pixels(p) for p in poly] for poly in polygons]
    mark = coverage(pixel_polygons, size)
    pixels = []  # rows top to bottom, BGRA
    for y in range(size):
        row = []
        for x in range(size):
            back = rounded_square_alpha(size, x, y)
            m = min(1.0, mark[y][x]) * back
            rgb = [BACKGROUND[i] * (1 - m) + MARK[i] * m for i in range(3)]
            alpha = round(back * 255)
            row.append((round(rgb[2]), round(rgb[1]), round(rgb[0]), alpha))
        pixels.append(row)
    return pixels


def dib(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(pixels):  # bottom-up
        for b, g, r, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    and_mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    return header + bytes(xor) + bytes(and_mask)


def main():
    output = sys.argv[1]
    font_path = sys.argv[2] if len(sys.argv) > 2 else DEFAULT_FONT
    polygons, units_per_em = glyph_polygons(font_path)
    images = [dib(size, render(size, polygons, units_per_em)) for size in SIZES]
    data = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, image in zip(SIZES, images):
        dim = 0 if size >= 256 else size
        data += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        data += image
    with open(output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
