#!/usr/bin/env python3
"""Writes a Windows icon file holding the given square PNG pictures as they are (PNG-compressed
icon images, which Windows has read since Vista): make_ico.py OUT.ico IN.png..."""
import struct
import sys


def main(out, pngs):
    images = []
    for name in pngs:
        data = open(name, "rb").read()
        width, height = struct.unpack(">II", data[16:24])
        images.append((width, height, data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for width, height, data in images:
        # 256 is written as 0, as the format asks.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    with open(out, "wb") as f:
        f.write(header + entries + blobs)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
