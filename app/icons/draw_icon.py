#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""Draws Ambrelle's icon: a strip of stave with a sharp and flagged notes, in black only.

Writes the hicolor PNGs (16x16 and 32x32) and ambrelle.ico beside this script, or into the
folder given as its argument, and for software centres the same 32-pixel drawing as squares
in an SVG (hicolor/scalable) and as PNGs at 48, 64, 128 and 256 pixels, each pixel of the
drawing covering its share of theirs. The output is deterministic: the committed files are
its output.
"""

import struct
import sys
import zlib
from pathlib import Path

# The standard 16-colour palette as (red, green, blue), in its usual index order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK = 0


class Canvas:
    """A square of pixels that are either drawn in black or left transparent."""

    def __init__(self, size):
        self.size = size
        self.ink = [[False] * size for _ in range(size)]

    def dot(self, x, y):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.ink[y][x] = True

    def row(self, y, x0, x1):
        for x in range(x0, x1 + 1):
            self.dot(x, y)

    def column(self, x, y0, y1):
        for y in range(y0, y1 + 1):
            self.dot(x, y)

    def pattern(self, x0, y0, rows):
        for dy, text in enumerate(rows):
            for dx, mark in enumerate(text):
                if mark == "#":
                    self.dot(x0 + dx, y0 + dy)


# Each size is drawn by hand rather than scaled: at 16 pixels a scaled stave turns to mud.
# A note is (head column, head top row, stem top row, number of flags).
DESIGNS = {
    32: {
        "lines": [12, 16, 20, 24, 28],
        "head": [" ###", "####", "### "],
        "flag": ["#  ", "## ", " # ", " ##", "  #", "  #", " # "],
        "flag_step": 3,
        "notes": [(11, 21, 6, 1), (18, 17, 2, 2), (25, 25, 11, 1)],
        "sharp": (1, 13, [
            "     #  ",
            "  #  #  ",
            "  #  #  ",
            "  #  #  ",
            "  # ####",
            "########",
            "#### #  ",
            "  #  #  ",
            "  # ####",
            "########",
            "#### #  ",
            "  #  #  ",
            "  #  #  ",
            "  #     ",
        ]),
    },
    16: {
        "lines": [3, 6, 9, 12, 15],
        "head": [" ##", "## "],
        "flag": ["# ", "##", " #"],
        "flag_step": 2,
        "notes": [(6, 10, 0, 1), (11, 7, 0, 2)],
        "sharp": (0, 4, [
            "   # ",
            " # # ",
            " # # ",
            "#####",
            " # # ",
            " # # ",
            " # # ",
            "#####",
            " # # ",
            " #   ",
        ]),
    },
}


def draw(size):
    design = DESIGNS[size]
    canvas = Canvas(size)
    for y in design["lines"]:
        canvas.row(y, 0, size - 1)
    x, y, rows = design["sharp"]
    canvas.pattern(x, y, rows)
    head = design["head"]
    for head_x, head_y, stem_top, flags in design["notes"]:
        canvas.pattern(head_x, head_y, head)
        stem_x = head_x + len(head[0]) - 1
        canvas.column(stem_x, stem_top, head_y)
        for flag in range(flags):
            canvas.pattern(stem_x + 1, stem_top + flag * design["flag_step"], design["flag"])
    return canvas


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(canvas):
    """An 8-bit RGBA PNG: drawn pixels opaque black, the others fully transparent."""
    raw = bytearray()
    for line in canvas.ink:
        raw.append(0)
        for inked in line:
            raw += bytes(PALETTE[BLACK]) + (b"\xff" if inked else b"\x00")
    header = struct.pack(">IIBBBBB", canvas.size, canvas.size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


# The sizes a software centre shows, drawn from the 32-pixel drawing.
LARGE_SIZES = [48, 64, 128, 256]
VECTOR_SOURCE = 32


def squares(canvas):
    """The drawing's ink as runs of pixels along each row: (left, top, width)."""
    runs = []
    for y, line in enumerate(canvas.ink):
        x = 0
        while x < canvas.size:
            if not line[x]:
                x += 1
                continue
            start = x
            while x < canvas.size and line[x]:
                x += 1
            runs.append((start, y, x - start))
    return runs


def svg(canvas):
    """The ink as one path, so that a renderer covers the squares' shared edges whole."""
    size = canvas.size
    outline = " ".join(f"M{x} {y}h{w}v1h-{w}z" for x, y, w in squares(canvas))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<!--\nSPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>\n'
            f'SPDX-License-Identifier: GPL-3.0-or-later\n-->\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n'
            f'<path fill="#000000" d="{outline}"/>\n</svg>\n')


def covered(canvas, size):
    """The drawing at another size: each output pixel as opaque as the ink covering it."""
    scale = size / canvas.size
    coverage = [[0.0] * size for _ in range(size)]
    for x, y, w in squares(canvas):
        left, right = x * scale, (x + w) * scale
        top, bottom = y * scale, (y + 1) * scale
        for py in range(int(top), min(size, int(-(-bottom // 1)))):
            high = min(bottom, py + 1) - max(top, py)
            if high <= 0:
                continue
            for px in range(int(left), min(size, int(-(-right // 1)))):
                wide = min(right, px + 1) - max(left, px)
                if wide > 0:
                    coverage[py][px] += wide * high
    return [[min(255, round(c * 255)) for c in line] for line in coverage]


def png_alpha(alpha):
    """An 8-bit RGBA PNG in black, each pixel as opaque as given."""
    raw = bytearray()
    for line in alpha:
        raw.append(0)
        for a in line:
            raw += bytes(PALETTE[BLACK]) + bytes((a,))
    size = len(alpha)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def padded(row):
    return row + b"\x00" * (-len(row) % 4)


def ico_image(canvas):
    """A 4-bit BMP with its AND mask, as an icon directory entry holds it."""
    size = canvas.size
    colours = bytearray()
    mask = bytearray()
    for line in reversed(canvas.ink):  # bitmaps are stored bottom-up
        nibbles = [BLACK] * size  # a transparent pixel is black under a set mask bit
        colours += padded(bytes((nibbles[x] << 4) | nibbles[x + 1] for x in range(0, size, 2)))
        bits = bytearray(size // 8 or 1)
        for x, inked in enumerate(line):
            if not inked:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += padded(bytes(bits))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, len(PALETTE), 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def ico(canvases):
    images = [ico_image(c) for c in canvases]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for canvas, image in zip(canvases, images):
        directory += struct.pack("<BBBBHHII", canvas.size, canvas.size, len(PALETTE), 0, 1, 4,
                                 len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def main():
    here = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    canvases = [draw(32), draw(16)]
    for canvas in canvases:
        target = here / "hicolor" / f"{canvas.size}x{canvas.size}" / "apps" / "ambrelle.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(png(canvas))
    (here / "ambrelle.ico").write_bytes(ico(canvases))
    source = draw(VECTOR_SOURCE)
    for size in LARGE_SIZES:
        target = here / "hicolor" / f"{size}x{size}" / "apps" / "ambrelle.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(png_alpha(covered(source, size)))
    target = here / "hicolor" / "scalable" / "apps" / "ambrelle.svg"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(svg(source), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
