#!/usr/bin/python3
"""Draws Ruvex's application icon: a strip of film with designs packed onto it, in the DTF inks.

Writes page/assets/icons/ruvex-{16,24,32,48,64,128,256}.png and the header's brand icon
page/assets/ruvex-icon.png (128 px). Each size is drawn large and scaled down, so small sizes stay
crisp. Needs Debian's python3-pil: /usr/bin/python3 tools/draw_icons.py
"""
from pathlib import Path

from PIL import Image, ImageDraw

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "page" / "assets"
MASTER = 1024

NAVY_TOP = (15, 23, 42)
NAVY_BOTTOM = (7, 12, 24)
CYAN = (6, 182, 212)
MAGENTA = (236, 72, 153)
YELLOW = (250, 204, 21)
FILM = (226, 232, 240)


def rounded_mask(size, radius):
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, size - 1, size - 1), radius=radius, fill=255)
    return mask


def draw_master(simple):
    s = MASTER
    art = Image.new("RGBA", (s, s))
    # Background: a vertical navy gradient in a rounded square.
    grad = Image.new("RGBA", (s, s))
    gd = ImageDraw.Draw(grad)
    for y in range(s):
        t = y / (s - 1)
        c = tuple(round(a + (b - a) * t) for a, b in zip(NAVY_TOP, NAVY_BOTTOM))
        gd.line([(0, y), (s, y)], fill=c + (255,))
    art.paste(grad, (0, 0), rounded_mask(s, int(s * 0.22)))
    d = ImageDraw.Draw(art)

    # The film: a light strip running top to bottom, slightly inset, with the sheet's edge showing.
    fx0, fx1 = int(s * 0.24), int(s * 0.76)
    fy0, fy1 = int(s * 0.12), int(s * 0.88)
    d.rounded_rectangle((fx0, fy0, fx1, fy1), radius=int(s * 0.05), fill=FILM + (255,))

    # Designs packed on the film, as the packer lays them: a few sizes, tight gaps.
    g = int(s * 0.028)
    ix0, ix1 = fx0 + g, fx1 - g
    iy0, iy1 = fy0 + g, fy1 - g
    w = ix1 - ix0
    h = iy1 - iy0
    if simple:
        tiles = [
            (0.0, 0.0, 1.0, 0.40, CYAN),
            (0.0, 0.40, 0.5, 0.72, MAGENTA),
            (0.5, 0.40, 1.0, 0.72, YELLOW),
            (0.0, 0.72, 1.0, 1.0, CYAN),
        ]
    else:
        tiles = [
            (0.0, 0.0, 0.62, 0.34, CYAN),
            (0.62, 0.0, 1.0, 0.20, YELLOW),
            (0.62, 0.20, 1.0, 0.48, MAGENTA),
            (0.0, 0.34, 0.30, 0.60, YELLOW),
            (0.30, 0.34, 0.62, 0.60, MAGENTA),
            (0.62, 0.48, 1.0, 0.76, CYAN),
            (0.0, 0.60, 0.62, 0.84, CYAN),
            (0.0, 0.84, 0.38, 1.0, MAGENTA),
            (0.38, 0.84, 1.0, 1.0, YELLOW),
            (0.62, 0.76, 1.0, 0.84, YELLOW),
        ]
    half = g // 2
    for x0, y0, x1, y1, colour in tiles:
        box = (ix0 + x0 * w + half, iy0 + y0 * h + half, ix0 + x1 * w - half, iy0 + y1 * h - half)
        d.rounded_rectangle(box, radius=int(s * 0.018), fill=colour + (255,))

    return art


def main():
    (OUT / "icons").mkdir(parents=True, exist_ok=True)
    detailed = draw_master(simple=False)
    simple = draw_master(simple=True)
    for size in (16, 24, 32, 48, 64, 128, 256):
        source = simple if size <= 32 else detailed
        icon = source.resize((size, size), Image.LANCZOS)
        icon.save(OUT / "icons" / f"ruvex-{size}.png", optimize=True)
    detailed.resize((128, 128), Image.LANCZOS).save(OUT / "ruvex-icon.png", optimize=True)


if __name__ == "__main__":
    main()
