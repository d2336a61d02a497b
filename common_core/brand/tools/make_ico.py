#!/usr/bin/env python3
"""Draws the IZARO family mark (the same shapes as brand/izaro-family.svg) at
several sizes and writes

- brand/windows/izaro-family.ico: one uncompressed 32-bit bitmap per size
  (16 to 256), the form every ICO reader takes (GTK's loader refuses
  PNG-compressed entries);
- brand/hicolor/<n>x<n>/apps/lv.izaro.korvo.png (16 to 512) and
  brand/hicolor/scalable/apps/lv.izaro.korvo.svg: the desktop icon theme's
  files of the installed program.

Uses the Python standard library only.

Run: python3 common_core/brand/tools/make_ico.py
"""
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)  # of the ICO file
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)  # of the icon theme
ICON_NAME = "lv.izaro.korvo"
SUPERSAMPLE = 4
BLUE = (0x1F, 0x5F, 0x8B)
WHITE = (0xFF, 0xFF, 0xFF)
GOLD = (0xF2, 0xB5, 0x3A)

# Shapes in the 64 x 64 design space of the SVG, painted in this order:
# (kind, geometry, colour, opacity).
SHAPES = (
    ("rrect", (0, 0, 64, 64, 14), BLUE, 1.0),
    ("rrect", (13, 34, 9, 17, 2), WHITE, 1.0),
    ("rrect", (27.5, 24, 9, 27, 2), WHITE, 0.88),
    ("rrect", (42, 13, 9, 38, 2), WHITE, 0.76),
    ("line", (14, 27, 46, 9, 2.0), GOLD, 1.0),
)


def inside_rrect(x, y, geom):
    left, top, width, height, radius = geom
    if x < left or y < top or x > left + width or y > top + height:
        return False
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def inside_line(x, y, geom):
    x1, y1, x2, y2, half_width = geom
    dx, dy = x2 - x1, y2 - y1
    t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    px, py = x1 + t * dx, y1 + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width


def render(size):
    """Returns the image as rows of RGBA bytes, anti-aliased by supersampling."""
    scale = 64.0 / size
    samples = SUPERSAMPLE * SUPERSAMPLE
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied colour and alpha
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) * scale
                    y = (py + (sy + 0.5) / SUPERSAMPLE) * scale
                    r = g = b = a = 0.0
                    for kind, geom, colour, opacity in SHAPES:
                        hit = inside_rrect(x, y, geom) if kind == "rrect" else inside_line(x, y, geom)
                        if hit:
                            r = colour[0] * opacity + r * (1 - opacity)
                            g = colour[1] * opacity + g * (1 - opacity)
                            b = colour[2] * opacity + b * (1 - opacity)
                            a = opacity + a * (1 - opacity)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            alpha = acc[3] / samples
            if alpha > 0:
                colour = [min(255, round(c / samples / alpha)) for c in acc[:3]]
            else:
                colour = [0, 0, 0]
            row.extend(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap_bytes(size, rows):
    """The ICO form of one image: a BITMAPINFOHEADER (height doubled for the
    mask), the BGRA pixels bottom-up, then the 1-bit AND mask (all zero: the
    alpha channel alone says what shows), each mask row padded to 32 bits."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels.extend((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def ico_bytes(images):
    """images: list of (size, bitmap bytes). Returns the ICO file."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    data = b""
    for size, image in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + directory + data


def write_atomically(target, data):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    temporary = target + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, target)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    brand = os.path.normpath(os.path.join(here, ".."))
    rendered = {size: render(size) for size in sorted(set(SIZES) | set(THEME_SIZES))}

    target = os.path.join(brand, "windows", "izaro-family.ico")
    write_atomically(target, ico_bytes([(size, bitmap_bytes(size, rendered[size])) for size in SIZES]))
    print("wrote", target, "with sizes", ", ".join(str(s) for s in SIZES))

    for size in THEME_SIZES:
        png = os.path.join(brand, "hicolor", "%dx%d" % (size, size), "apps", ICON_NAME + ".png")
        write_atomically(png, png_bytes(size, rendered[size]))
    with open(os.path.join(brand, "izaro-family.svg"), "rb") as svg:
        write_atomically(os.path.join(brand, "hicolor", "scalable", "apps", ICON_NAME + ".svg"), svg.read())
    print("wrote the icon theme's", ICON_NAME, "in", os.path.join(brand, "hicolor"))


if __name__ == "__main__":
    main()
