#!/usr/bin/python3
"""The benchmark workload, made here: ten PNG designs of the kind a DTF shop receives and a job list.

Usage: bench/make_workload.py OUTDIR [--scale S]

Writes OUTDIR/*.png and OUTDIR/manifest.tsv (one line per design: file, quantity, DPI). The designs
have transparent borders, anti-aliased shapes, a soft glow, noisy photo areas and faint dust specks;
they come at 72, 150, 200, 300 and 600 DPI, and one is 16-bit. At scale 1 the job is 76 copies on a
22 in sheet. The same arguments always give the same files. Needs NumPy (Debian's python3-numpy).
"""
import argparse
import os
import struct
import zlib

import numpy as np

# name, width, height, DPI, quantity, kind ("plain", "glow" or "photo"), bit depth
DESIGNS = [
    ("logo-front", 3450, 3000, 300, 6, "plain", 8),
    ("logo-pocket", 1200, 1200, 300, 24, "plain", 8),
    ("sleeve", 900, 2400, 300, 12, "plain", 8),
    ("photo-tee", 3000, 3600, 300, 4, "photo", 8),
    ("glow-badge", 2400, 2400, 300, 6, "glow", 8),
    ("halfres-mascot", 1500, 1800, 150, 6, "plain", 8),
    ("web-art", 900, 900, 72, 4, "plain", 8),
    ("hi-res", 6000, 4800, 600, 4, "photo", 8),
    ("odd-dpi", 2000, 2000, 200, 6, "plain", 8),
    ("deep-16bit", 1800, 1800, 300, 4, "plain", 16),
]

BAND = 256  # rows worked on at a time, so the largest design never needs more than a few copies in memory


def shapes(w, h, rng):
    """Six overlapping shapes inside a transparent margin: rounded rectangles and ellipses."""
    m = int(min(w, h) * 0.08)
    out = []
    for k in range(6):
        colour = rng.integers(0, 256, 3).astype(np.float32)
        x0, y0 = int(rng.integers(m, w // 2)), int(rng.integers(m, h // 2))
        x1, y1 = int(rng.integers(w // 2, w - m)), int(rng.integers(h // 2, h - m))
        out.append(("ellipse" if k % 2 else "rounded", (x0, y0, x1, y1), colour))
    return out


def coverage(kind, box, radius, ys, xs):
    """How much of each pixel (centres ys x xs) the shape covers, 0..1, with a one-pixel soft edge."""
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = max((x1 - x0) / 2, 1.0), max((y1 - y0) / 2, 1.0)
    px, py = xs[None, :] - cx, ys[:, None] - cy
    if kind == "ellipse":
        u, v = px / hx, py / hy
        r = np.sqrt(u * u + v * v)
        grad = np.sqrt((u / hx) ** 2 + (v / hy) ** 2) / np.maximum(r, 1e-6)
        dist = (r - 1) / np.maximum(grad, 1e-6)
    else:
        qx, qy = np.abs(px) - hx + radius, np.abs(py) - hy + radius
        outside = np.sqrt(np.maximum(qx, 0) ** 2 + np.maximum(qy, 0) ** 2)
        dist = outside + np.minimum(np.maximum(qx, qy), 0) - radius
    return np.clip(0.5 - dist, 0, 1).astype(np.float32)


def draw(w, h, seed, kind):
    """The design as straight-alpha RGBA floats 0..255, drawn a band of rows at a time."""
    rng = np.random.default_rng(seed)
    drawn = shapes(w, h, rng)
    radius = min(w, h) * 0.05
    # The glow needs the whole picture at once; the other kinds go straight to 8-bit a band at a time.
    img = np.zeros((h, w, 4), np.float32) if kind == "glow" else None
    out = np.zeros((h, w, 4), np.uint8)
    xs = np.arange(w, dtype=np.float32) + 0.5
    for top in range(0, h, BAND):
        ys = np.arange(top, min(top + BAND, h), dtype=np.float32) + 0.5
        band = np.zeros((len(ys), w, 4), np.float32)
        for shape, box, colour in drawn:
            cov = coverage(shape, box, radius, ys, xs)
            a = band[..., 3] / 255
            alpha = cov + a * (1 - cov)
            keep = np.where(alpha > 0, a * (1 - cov) / np.maximum(alpha, 1e-6), 0)
            band[..., :3] = colour * (1 - keep[..., None]) + band[..., :3] * keep[..., None]
            band[..., 3] = alpha * 255
        if kind == "photo":
            noise = rng.integers(0, 256, (len(ys), w, 3)).astype(np.float32)
            inside = band[..., 3:4] > 0
            band[..., :3] = np.where(inside, np.floor(band[..., :3] / 2) + np.floor(noise / 2), band[..., :3])
        if img is not None:
            img[top : top + len(ys)] = band
        else:
            out[top : top + len(ys)] = np.clip(np.rint(band), 0, 255).astype(np.uint8)
    if img is not None:
        img = with_glow(img, min(w, h) * 0.03)
        out = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    add_dust(out, rng)
    return out


def blur(channel, sigma):
    """A Gaussian blur, as three box blurs along each axis."""
    r = max(1, int(round(sigma * 0.87)))  # three boxes of width 2r+1 come close to this sigma
    for axis in (0, 1):
        for _ in range(3):
            pad = [(0, 0), (0, 0)]
            pad[axis] = (r + 1, r)
            summed = np.cumsum(np.pad(channel, pad, mode="edge"), axis=axis, dtype=np.float64)
            upper = np.take(summed, np.arange(2 * r + 1, summed.shape[axis]), axis=axis)
            lower = np.take(summed, np.arange(0, summed.shape[axis] - 2 * r - 1), axis=axis)
            channel = ((upper - lower) / (2 * r + 1)).astype(np.float32)
    return channel


def with_glow(img, sigma):
    """A soft white halo behind the shapes, at 60 % of the blurred coverage."""
    halo = blur(img[..., 3], sigma) * 0.6
    a = img[..., 3] / 255
    h = halo / 255
    alpha = a + h * (1 - a)
    keep = np.where(alpha > 0, h * (1 - a) / np.maximum(alpha, 1e-6), 0)
    out = np.empty_like(img)
    out[..., :3] = img[..., :3] * (1 - keep[..., None]) + 255 * keep[..., None]
    out[..., 3] = alpha * 255
    return out


def add_dust(rgba, rng):
    """Twenty faint specks (alpha 2 to 6) in the transparent border: what a trim must ignore."""
    h, w, _ = rgba.shape
    for _ in range(20):
        y, x = int(rng.integers(0, h)), int(rng.integers(0, w))
        if rgba[y, x, 3] == 0:
            rgba[y, x] = (10, 10, 10, int(rng.integers(2, 7)))


def filtered(rows, bpp):
    """Rows (uint8, h x stride) with the filter an ordinary encoder picks per row: the one whose
    output has the smallest sum of absolute values, each row led by its filter type byte."""
    h, stride = rows.shape
    up = np.zeros_like(rows)
    up[1:] = rows[:-1]
    left = np.zeros_like(rows)
    left[:, bpp:] = rows[:, :-bpp]
    upleft = np.zeros_like(rows)
    upleft[1:, bpp:] = rows[:-1, :-bpp]
    a, b, c = left.astype(np.int16), up.astype(np.int16), upleft.astype(np.int16)
    p = a + b - c
    pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - c)
    paeth = np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, c))
    r = rows.astype(np.int16)
    candidates = np.stack(
        [r, r - a, r - b, r - ((a + b) >> 1), r - paeth]
    ).astype(np.uint8)  # wraps modulo 256, as the format wants
    cost = np.abs(candidates.view(np.int8).astype(np.int32)).sum(axis=2)
    best = cost.argmin(axis=0)
    chosen = candidates[best, np.arange(h)]
    return np.concatenate([best.astype(np.uint8)[:, None], chosen], axis=1)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, rgba, dpi, depth):
    """An RGBA PNG with its DPI in pHYs, compressed at zlib's default level."""
    h, w, _ = rgba.shape
    samples = (rgba.astype(np.uint16) * 257).astype(">u2") if depth == 16 else rgba
    bpp = 8 if depth == 16 else 4
    ppm = round(dpi / 0.0254)
    deflate = zlib.compressobj(6)
    idat = bytearray()
    for top in range(0, h, BAND):
        rows = samples[top : top + BAND].reshape(-1, w * 4).view(np.uint8).reshape(-1, w * bpp)
        # The filters look one row up: carry the previous band's last row along.
        if top > 0:
            previous = samples[top - 1 : top].reshape(1, -1).view(np.uint8).reshape(1, w * bpp)
            rows = np.concatenate([previous, rows])
            idat += deflate.compress(filtered(rows, bpp)[1:].tobytes())
        else:
            idat += deflate.compress(filtered(rows, bpp).tobytes())
    idat += deflate.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, 6, 0, 0, 0)))
        f.write(chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)))
        f.write(chunk(b"IDAT", bytes(idat)))
        f.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description="Write the benchmark's designs and job list.")
    parser.add_argument("out")
    parser.add_argument("--scale", type=float, default=1.0, help="scales every design's pixel size")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "manifest.tsv"), "w") as manifest:
        for i, (name, w, h, dpi, qty, kind, depth) in enumerate(DESIGNS):
            width, height = max(8, int(w * args.scale)), max(8, int(h * args.scale))
            write_png(os.path.join(args.out, name + ".png"), draw(width, height, 1000 + i, kind), dpi, depth)
            manifest.write(f"{name}.png\t{qty}\t{dpi}\n")
    print("wrote", len(DESIGNS), "designs to", args.out)


if __name__ == "__main__":
    main()
