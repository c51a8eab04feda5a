#!/usr/bin/python3
"""Makes the marks font: the few symbols the page shows in its texts ("✅ 5 transfers…", "⏳ Reading…",
"⚠ 150 DPI…", the star of gap fillers, the header's buttons), so they look the same on every
computer, a minimal one without a colour emoji font included.

The text symbols come from DejaVu Sans (its licence: page/assets/LICENSE-DejaVu.txt); the two that
are emoji elsewhere, ✅ and ⏳, are drawn here as plain outlines in the same style. The family is
renamed "Ruvex Marks", as the licence asks of a changed copy.

Writes page/assets/ruvex-marks.ttf and page/assets/LICENSE-DejaVu.txt. Needs Debian's
python3-fonttools and fonts-dejavu-core: /usr/bin/python3 tools/make_marks_font.py
"""
import shutil
from pathlib import Path

from fontTools import subset
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "page" / "assets"
DEJAVU = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
DEJAVU_LICENCE = Path("/usr/share/doc/fonts-dejavu-core/copyright")
FAMILY = "Ruvex Marks"

# Symbols taken from DejaVu Sans as they are.
TAKEN = "⚠✓★☆▦☀☾⚙"
# Drawn here, in font units (2048 to the em, the base line at 0): code point → contours, each a list
# of points. TrueType fills outer contours that run clockwise and cuts holes that run the other way.
ADVANCE = 1836


def oriented(points, clockwise=True):
    """The contour running clockwise (y pointing up), or counter-clockwise for a hole."""
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    return list(reversed(points)) if (area < 0) != clockwise else list(points)


def rounded_square(x0, y0, x1, y1, r, steps=6):
    """A rounded rectangle, its corners approximated by short straight runs."""
    import math

    points = []
    for cx, cy, a0 in [(x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180), (x1 - r, y0 + r, 270)]:
        for i in range(steps + 1):
            a = math.radians(a0 + 90 * i / steps)
            points.append((round(cx + r * math.cos(a)), round(cy + r * math.sin(a))))
    return points


CHECK = [(430, 760), (560, 890), (800, 650), (1330, 1180), (1460, 1050), (800, 390)]
HOURGLASS = [
    [(400, 1500), (1436, 1500), (1436, 1380), (400, 1380)],  # top bar
    [(400, 20), (1436, 20), (1436, -100), (400, -100)],  # bottom bar
    [(520, 1380), (1316, 1380), (1316, 1300), (978, 700), (858, 700), (520, 1300)],  # upper glass
    [(858, 700), (978, 700), (1316, 100), (1316, 20), (520, 20), (520, 100)],  # lower glass
]

DRAWN = {
    0x2705: [oriented(rounded_square(150, -100, 1686, 1436, 260)), oriented(CHECK, clockwise=False)],  # ✅
    0x23F3: [oriented(c) for c in HOURGLASS],  # ⏳
}


def glyph_of(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.layout_features = []
    font = TTFont(DEJAVU)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in TAKEN])
    subsetter.subset(font)

    glyf, hmtx = font["glyf"], font["hmtx"]
    names = {code: f"uni{code:04X}" for code in DRAWN}
    font.setGlyphOrder(list(font.getGlyphOrder()) + list(names.values()))
    glyf.glyphOrder = font.getGlyphOrder()
    cmaps = [t for t in font["cmap"].tables if t.isUnicode()]
    for code, contours in DRAWN.items():
        name = names[code]
        glyf.glyphs[name] = glyph_of(contours)
        glyf[name].recalcBounds(glyf)
        hmtx[name] = (ADVANCE, glyf[name].xMin)
        for table in cmaps:
            table.cmap[code] = name
    font["maxp"].numGlyphs = len(font.getGlyphOrder())

    for record in font["name"].names:
        if record.nameID in (1, 4, 16, 21):
            record.string = FAMILY
        elif record.nameID == 6:
            record.string = FAMILY.replace(" ", "")
        elif record.nameID == 3:
            record.string = f"{FAMILY} 1.0"
    font.save(OUT / "ruvex-marks.ttf")
    shutil.copyfile(DEJAVU_LICENCE, OUT / "LICENSE-DejaVu.txt")


if __name__ == "__main__":
    main()
