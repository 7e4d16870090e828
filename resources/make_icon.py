#!/usr/bin/env python3
"""Draws the program icon (a turntable platter in a dark square) and writes it
as a Windows .ico file with 16, 32 and 48 pixel images (32-bit BGRA).

Usage: make_icon.py OUTPUT.ico
"""
import math
import struct
import sys

SIZES = (16, 32, 48)


def pixel(size, x, y):
    """BGRA of one pixel: dark rounded square, grey platter, red label, hole."""
    c = (size - 1) / 2.0
    fx, fy = x - c, y - c
    r = math.hypot(fx, fy) / (size / 2.0)
    corner = size * 0.18
    dx = max(abs(fx) - (c - corner), 0.0)
    dy = max(abs(fy) - (c - corner), 0.0)
    if math.hypot(dx, dy) > corner + 0.5:
        return (0, 0, 0, 0)
    if r < 0.12:
        return (0x33, 0x33, 0x33, 0xFF)
    if r < 0.38:
        return (0x20, 0x20, 0xE0, 0xFF)
    if r < 0.86:
        groove = int(r * size) % 2 == 0
        v = 0x70 if groove else 0x60
        return (v, v, v, 0xFF)
    return (0x33, 0x33, 0x33, 0xFF)


def image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        rows.append(b"".join(bytes(pixel(size, x, y)) for x in range(size)))
    mask_row = (((size + 31) // 32) * 4)
    mask = b"\0" * (mask_row * size)  # the alpha channel decides
    return header + b"".join(rows) + mask


def main():
    images = [image(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
