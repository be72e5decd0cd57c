#!/usr/bin/python3
"""Writes a tiny COLR/CPAL colour font for the candidate window's tests.

Family "Tavio Colour Test" maps U+2B50 and the emoji of the palette's first
page (U+1F600, U+1F603, U+1F604, U+1F601) to a layered glyph: an orange disc
with blue eyes and mouth, so a test can tell colour drawing from plain black
text by looking at the pixels. Run: make_colour_test_font.py OUT.ttf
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


def eyes():
    pen = TTGlyphPen(None)
    for x0 in (300, 580):
        pen.moveTo((x0, 420))
        pen.lineTo((x0, 580))
        pen.lineTo((x0 + 120, 580))
        pen.lineTo((x0 + 120, 420))
        pen.closePath()
    return pen.glyph()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_colour_test_font.py OUT.ttf\n")
        return 2
    names = [".notdef", "space", "face", "face.disc", "face.eyes",
             "face.mouth"]
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    for cp in (0x2B50, 0x1F600, 0x1F603, 0x1F604, 0x1F601):
        cmap[cp] = "face"
    fb.setupCharacterMap(cmap)
    glyphs = {
        ".notdef": rectangle(100, 0, 600, 700),
        "space": TTGlyphPen(None).glyph(),
        "face": disc(500, 350, 420),
        "face.disc": disc(500, 350, 420),
        "face.eyes": eyes(),
        "face.mouth": rectangle(270, 120, 730, 250),
    }
    fb.setupGlyf(glyphs)
    # Left side bearings must equal each outline's xMin, or renderers shift
    # the layers against each other.
    glyf = fb.font["glyf"]
    metrics = {}
    for name in names:
        glyph = glyf[name]
        advance = 700 if name == ".notdef" else 1000
        metrics[name] = (advance, getattr(glyph, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880,
                usWinDescent=120)
    fb.setupPost()
    # Palette entry 0 orange, 1 blue.
    fb.setupCPAL([[(1.0, 0.55, 0.0, 1.0), (0.0, 0.2, 0.9, 1.0)]])
    fb.setupCOLR({"face": [("face.disc", 0), ("face.eyes", 1),
                           ("face.mouth", 1)]})
    fb.save(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
