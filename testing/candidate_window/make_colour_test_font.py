#!/usr/bin/python3
"""Writes a tiny COLR/CPAL colour font for the candidate window's tests.

Family "Tavio Colour Test" maps U+1F600 and U+2B50 to a two-layer glyph: an
orange disc with a blue bar, so a test can tell colour drawing from plain
black text by looking at the pixels. Run: make_colour_test_font.py OUT.ttf
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPEM = 1000
FAMILY = "Tavio Colour Test"


def rectangle(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def disc(cx, cy, r, steps=32):
    pen = TTGlyphPen(None)
    # Clockwise for TrueType outer contours.
    for i in range(steps):
        a = -2 * math.pi * i / steps
        point = (round(cx + r * math.cos(a)), round(cy + r * math.sin(a)))
        if i == 0:
            pen.moveTo(point)
        else:
            pen.lineTo(point)
    pen.closePath()
    return pen.glyph()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_colour_test_font.py OUT.ttf\n")
        return 2
    names = [".notdef", "space", "face", "face.disc", "face.bar"]
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x20: "space", 0x1F600: "face", 0x2B50: "face"})
    glyphs = {
        ".notdef": rectangle(100, 0, 600, 700),
        "space": TTGlyphPen(None).glyph(),
        "face": disc(500, 350, 420),
        "face.disc": disc(500, 350, 420),
        "face.bar": rectangle(200, 250, 800, 450),
    }
    fb.setupGlyf(glyphs)
    metrics = {name: (1000, 0) for name in names}
    metrics[".notdef"] = (700, 100)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880,
                usWinDescent=120)
    fb.setupPost()
    # Palette entry 0 orange, 1 blue.
    fb.setupCPAL([[(1.0, 0.55, 0.0, 1.0), (0.0, 0.2, 0.9, 1.0)]])
    fb.setupCOLR({"face": [("face.disc", 0), ("face.bar", 1)]})
    fb.save(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
