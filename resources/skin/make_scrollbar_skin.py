#!/usr/bin/env python3
"""Draws the scrollbar skin image skin/mask/scrollbar.png (204 x 238, RGBA).

Layout read by the toolkit (cells are 17 pixels wide):
  (0, 35) magenta            markers present
  rows 0-33                  horizontal track (never shown by the program)
  column 168, rows 37..      magenta runs: unstretched top / bottom of the track
  x 170 / 187, rows 37-237   vertical track normal / pressed for paging
  x 0 / 17 / 34, rows 91..   vertical thumb normal / hover / dragged
  column 52, rows 91..       magenta, other, magenta, other, magenta runs:
                             top cap, upper filler, grip, lower filler, bottom cap
  x 116 / 133 / 150          arrow cells normal / hover / pressed, 17 x 17,
                             y 121 up, 141 left, 161 right, 181 down
With --no-markers the same picture is written without any magenta marker.
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 204, 238
MAGENTA = (255, 0, 255, 255)

TRACK_CAP = 4             # unstretched rows at each end of the track
THUMB_RUNS = (4, 10, 9, 10, 4)


def grey(v, a=255):
    return (v, v, v, a)


class Image:
    def __init__(self):
        self.pixels = [grey(0x20) for _ in range(WIDTH * HEIGHT)]

    def put(self, x, y, color):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.pixels[y * WIDTH + x] = color

    def fill(self, x, y, w, h, color):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, color)

    def png(self):
        raw = bytearray()
        for y in range(HEIGHT):
            raw.append(0)  # filter: none
            for x in range(WIDTH):
                raw.extend(self.pixels[y * WIDTH + x])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


def draw_track(img, x, body, edge):
    """A 17-wide groove over rows 37-237 with rounded ends."""
    img.fill(x, 37, 17, 201, body)
    for y in range(37, 238):
        img.put(x, y, edge)
        img.put(x + 16, y, edge)
    for i in range(TRACK_CAP):
        img.fill(x, 37 + i, 17, 1, edge if i == 0 else body)
        img.fill(x, 237 - i, 17, 1, edge if i == 0 else body)


def draw_thumb(img, x, body, light, dark, track):
    top = 91
    length = sum(THUMB_RUNS)
    img.fill(x, top, 17, length, body)
    for y in range(top, top + length):
        img.put(x + 1, y, light)
        img.put(x + 15, y, dark)
        img.put(x, y, track)
        img.put(x + 16, y, track)
    # Rounded caps: the corners show the track colour.
    for dy, inset in ((0, 3), (1, 2), (2, 1), (3, 1)):
        for i in range(inset):
            img.put(x + 1 + i, top + dy, track)
            img.put(x + 15 - i, top + dy, track)
            img.put(x + 1 + i, top + length - 1 - dy, track)
            img.put(x + 15 - i, top + length - 1 - dy, track)
    # Grip: three ridges in the middle segment.
    grip_top = top + THUMB_RUNS[0] + THUMB_RUNS[1]
    for i in (1, 4, 7):
        img.fill(x + 4, grip_top + i, 9, 1, dark)
        img.fill(x + 4, grip_top + i + 1, 9, 1, light)


def draw_arrow(img, x, y, direction, background, color):
    img.fill(x, y, 17, 17, background)
    for i in range(5):
        half = i
        for d in range(-half, half + 1):
            if direction == "up":
                img.put(x + 8 + d, y + 6 + i, color)
            elif direction == "down":
                img.put(x + 8 + d, y + 10 - i, color)
            elif direction == "left":
                img.put(x + 6 + i, y + 8 + d, color)
            else:
                img.put(x + 10 - i, y + 8 + d, color)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_scrollbar_skin.py OUTPUT.png [--no-markers]")
    markers = "--no-markers" not in sys.argv[2:]
    img = Image()
    track, track_edge = grey(0x2A), grey(0x3A)
    # Horizontal track (rows 0-33), kept for the layout's sake.
    img.fill(0, 0, WIDTH, 34, track)
    draw_track(img, 170, track, track_edge)
    draw_track(img, 187, (0x3C, 0x3C, 0x50, 255), (0x50, 0x50, 0x6A, 255))
    draw_thumb(img, 0, grey(0x68), grey(0x88), grey(0x48), track)
    draw_thumb(img, 17, grey(0x88), grey(0xA8), grey(0x60), track)
    draw_thumb(img, 34, (0x90, 0x90, 0xC0, 255), (0xB0, 0xB0, 0xE0, 255), (0x60, 0x60, 0x90, 255), track)
    cells = ((116, grey(0x2A), grey(0xB0)), (133, grey(0x3A), grey(0xE0)), (150, (0x50, 0x50, 0x70, 255), grey(0xFF)))
    for x, background, color in cells:
        for y, direction in ((121, "up"), (141, "left"), (161, "right"), (181, "down")):
            draw_arrow(img, x, y, direction, background, color)
    if markers:
        img.put(0, 35, MAGENTA)
        for x in range(0, 4):
            img.put(x, 35, MAGENTA)
            img.put(WIDTH - 1 - x, 35, MAGENTA)
            img.put(x, 89, MAGENTA)
        for i in range(TRACK_CAP):
            img.put(168, 37 + i, MAGENTA)
            img.put(168, 237 - i, MAGENTA)
        y = 91
        for n, run in enumerate(THUMB_RUNS):
            for _ in range(run):
                img.put(52, y, MAGENTA if n % 2 == 0 else grey(0x20))
                y += 1
    with open(sys.argv[1], "wb") as out:
        out.write(img.png())


if __name__ == "__main__":
    main()
