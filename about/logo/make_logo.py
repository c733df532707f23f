#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026 Tavrinel <ambrelle@tavrinel.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""Draws the maker's logo for the About window and writes logo.jpg beside this script,
and logo@2x.jpg, the same drawing at twice the size for a screen of two pixels to the point.

The About window shows the picture 2 pixels up and to the left of its client area, so the
frame is drawn just inside that hidden strip: it then runs along all four edges of what
the user sees. The JPEG is baseline, 4:2:0, 96 dpi, at the quality whose file size comes
nearest to the size the window was designed around.

Needs Pillow (Debian: python3-pil) and the Liberation fonts (fonts-liberation).
Run: /usr/bin/python3 about/logo/make_logo.py
"""

import io
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 370, 294
HIDDEN = 2
TARGET_BYTES = 12412

WHITE = (255, 255, 255)
TEAL = (23, 86, 112)
ORANGE = (226, 122, 46)
GREY = (110, 120, 128)

FONT_DIR = Path("/usr/share/fonts/truetype/liberation")


def font(name, size):
    return ImageFont.truetype(str(FONT_DIR / name), size)


# Drawn at four times the size and reduced, so curves and letters get smooth edges.
SCALE = 4


def draw_logo():
    scale = SCALE
    image = Image.new("RGB", (WIDTH * scale, HEIGHT * scale), WHITE)
    pen = ImageDraw.Draw(image)

    def box(x0, y0, x1, y1):
        return [x0 * scale, y0 * scale, x1 * scale, y1 * scale]

    pen.rectangle(box(HIDDEN, HIDDEN, WIDTH, HEIGHT), outline=TEAL, width=2 * scale)
    pen.rectangle(box(HIDDEN + 6, HIDDEN + 6, WIDTH - 6, HEIGHT - 6), outline=ORANGE, width=scale)

    # The emblem: a mast sending out three waves on either side.
    cx, cy = WIDTH / 2 + HIDDEN / 2, 92
    for step, colour in enumerate((ORANGE, TEAL, TEAL)):
        r = 22 + 17 * step
        for start, end in ((145, 215), (-35, 35)):
            pen.arc(box(cx - r, cy - r, cx + r, cy + r), start, end, fill=colour, width=5 * scale)
    pen.ellipse(box(cx - 9, cy - 9, cx + 9, cy + 9), fill=ORANGE)
    pen.polygon([(cx * scale, cy * scale), ((cx - 16) * scale, (cy + 56) * scale),
                 ((cx + 16) * scale, (cy + 56) * scale)], fill=TEAL)

    name_font = font("LiberationSans-Bold.ttf", 62 * scale)
    pen.text((cx * scale, 196 * scale), "Tavrinel", font=name_font, fill=TEAL, anchor="mm")
    pen.line(box(cx - 110, 232, cx + 110, 232), fill=ORANGE, width=2 * scale)
    tag_font = font("LiberationSans-Regular.ttf", 15 * scale)
    pen.text((cx * scale, 252 * scale), "S O F T W A R E", font=tag_font, fill=GREY, anchor="mm")

    return image


def encode(image, quality, dpi=96):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality, subsampling="4:2:0", progressive=False,
               optimize=False, dpi=(dpi, dpi))
    return out.getvalue()


def main():
    drawing = draw_logo()
    image = drawing.resize((WIDTH, HEIGHT), Image.LANCZOS)
    quality, best = min(((q, encode(image, q)) for q in range(30, 101)),
                        key=lambda pair: abs(len(pair[1]) - TARGET_BYTES))
    target = Path(__file__).with_name("logo.jpg")
    target.write_bytes(best)
    print(f"{target}: {len(best)} bytes")
    # The same drawing reduced by half as much, at the quality of the picture it stands for.
    double = encode(drawing.resize((2 * WIDTH, 2 * HEIGHT), Image.LANCZOS), quality, dpi=192)
    target = Path(__file__).with_name("logo@2x.jpg")
    target.write_bytes(double)
    print(f"{target}: {len(double)} bytes")


if __name__ == "__main__":
    main()
