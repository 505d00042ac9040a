#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes checker.png, the texture of textured-cube.obj: 64 x 64 pixels,
8 x 8 squares, orange and dark blue, opaque RGB. Standard library only, so
the PNG can be made again on any machine: python3 make-checker-texture.py"""
import os
import struct
import zlib

SIDE = 64
SQUARE = 8
LIGHT = (240, 140, 40)
DARK = (30, 40, 110)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def checker():
    rows = bytearray()
    for y in range(SIDE):
        rows.append(0)  # filter type: none
        for x in range(SIDE):
            rows.extend(LIGHT if (x // SQUARE + y // SQUARE) % 2 == 0 else DARK)
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "checker.png")
    with open(path, "wb") as out:
        out.write(checker())
