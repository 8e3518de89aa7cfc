#!/usr/bin/env python3
"""Draws the installer window's images and the program icon into OUTPUT_DIR:

  background.jpg   the page background (a soft vertical gradient), baseline JPEG
  product.png      the main image: a red disc with a white ring and a soft edge, RGBA
  error_badge.png  the error badge: a dark red disc with a white exclamation mark, RGBA
  installer.ico    the program icon (the main image at 16, 32 and 48 pixels)

Only the Python standard library is used, and the output is the same on every run, so the build makes
the files itself instead of keeping binary files in the tree.
"""

import math
import os
import struct
import sys
import zlib

BRAND_RED = (255, 27, 44)


# --- drawing ---------------------------------------------------------------------------------------

def coverage(distance, radius):
    """Anti-aliased coverage of a pixel whose centre lies |distance| from the centre of a disc."""
    return max(0.0, min(1.0, radius - distance + 0.5))


def draw_product(size):
    """RGBA rows of the main image, |size| pixels square."""
    centre = (size - 1) / 2.0
    outer = size * 0.47
    ring_outer = size * 0.33
    ring_inner = size * 0.22
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - centre, y - centre)
            alpha = coverage(d, outer)
            # A little shading from the top left makes the disc less flat.
            shade = 1.0 - 0.25 * ((x + y) / (2.0 * size))
            r, g, b = (c * shade for c in BRAND_RED)
            white = coverage(d, ring_outer) - coverage(d, ring_inner)
            r = r + (255 - r) * white
            g = g + (255 - g) * white
            b = b + (255 - b) * white
            row.append((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(alpha * 255 + 0.5)))
        rows.append(row)
    return rows


def draw_error_badge(size):
    """RGBA rows of the error badge: a dark red disc with a white "!"."""
    centre = (size - 1) / 2.0
    radius = size * 0.47
    bar_half_width = size * 0.07
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - centre, y - centre)
            alpha = coverage(d, radius)
            in_bar = abs(x - centre) <= bar_half_width and size * 0.2 <= y <= size * 0.6
            in_dot = math.hypot(x - centre, y - size * 0.75) <= bar_half_width * 1.3
            if in_bar or in_dot:
                colour = (255, 255, 255)
            else:
                colour = (170, 12, 24)
            row.append(colour + (int(alpha * 255 + 0.5),))
        rows.append(row)
    return rows


def draw_background(width, height):
    """RGB rows of the page background: white at the top, fading to a pale grey-blue."""
    rows = []
    for y in range(height):
        t = y / float(height - 1)
        colour = (int(255 - 22 * t + 0.5), int(255 - 16 * t + 0.5), int(255 - 6 * t + 0.5))
        rows.append([colour] * width)
    return rows


# --- PNG -------------------------------------------------------------------------------------------

def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rows):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for pixel in row:
            raw.extend(pixel)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


# --- JPEG (baseline, 4:4:4) ------------------------------------------------------------------------

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]
QUANT = 4  # one step for every coefficient: the images are small and smooth

# Huffman tables of our own: every symbol that a baseline scan can use gets a code of the same
# length (DC: the 12 sizes, 4 bits each; AC: end of block, the run of 16 zeros and every run/size
# pair, 8 bits each). Neither table reaches the all-ones code, which JPEG reserves.
DC_SYMBOLS = list(range(12))
DC_LENGTH = 4
AC_SYMBOLS = [0x00, 0xF0] + [(run << 4) | size for run in range(16) for size in range(1, 11)]
AC_LENGTH = 8


def canonical_codes(symbols, length):
    return {symbol: (index, length) for index, symbol in enumerate(symbols)}


DC_CODES = canonical_codes(DC_SYMBOLS, DC_LENGTH)
AC_CODES = canonical_codes(AC_SYMBOLS, AC_LENGTH)

COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]
SCALE = [math.sqrt(0.5) if u == 0 else 1.0 for u in range(8)]


def fdct(block):
    """Separable 8x8 forward DCT of 64 level-shifted samples (row-major)."""
    rows = []
    for y in range(8):
        line = block[y * 8:(y + 1) * 8]
        rows.append([SCALE[u] * sum(line[x] * COS[u][x] for x in range(8)) / 2 for u in range(8)])
    out = [0.0] * 64
    for u in range(8):
        column = [rows[y][u] for y in range(8)]
        for v in range(8):
            out[v * 8 + u] = SCALE[v] * sum(column[y] * COS[v][y] for y in range(8)) / 2
    return out


class BitWriter:
    def __init__(self):
        self.data = bytearray()
        self.accumulator = 0
        self.count = 0

    def write(self, value, length):
        for shift in range(length - 1, -1, -1):
            self.accumulator = (self.accumulator << 1) | ((value >> shift) & 1)
            self.count += 1
            if self.count == 8:
                self.data.append(self.accumulator)
                if self.accumulator == 0xFF:
                    self.data.append(0)
                self.accumulator = 0
                self.count = 0

    def flush(self):
        while self.count:
            self.write(1, 1)


def magnitude(value):
    size = abs(value).bit_length()
    bits = value if value >= 0 else value + (1 << size) - 1
    return size, bits


def encode_block(writer, coefficients, previous_dc):
    dc = coefficients[0]
    size, bits = magnitude(dc - previous_dc)
    writer.write(*DC_CODES[size])
    if size:
        writer.write(bits, size)
    run = 0
    for k in range(1, 64):
        value = coefficients[k]
        if value == 0:
            run += 1
            continue
        while run > 15:
            writer.write(*AC_CODES[0xF0])
            run -= 16
        size, bits = magnitude(value)
        writer.write(*AC_CODES[(run << 4) | size])
        writer.write(bits, size)
        run = 0
    if run:
        writer.write(*AC_CODES[0x00])
    return dc


def huffman_segment(table_class, table_id, symbols, length):
    counts = [0] * 16
    counts[length - 1] = len(symbols)
    body = bytes([(table_class << 4) | table_id]) + bytes(counts) + bytes(symbols)
    return b"\xff\xc4" + struct.pack(">H", len(body) + 2) + body


def encode_jpeg(rows):
    height = len(rows)
    width = len(rows[0])
    planes = ([], [], [])
    for row in rows:
        for plane in planes:
            plane.append([])
        for r, g, b in row:
            planes[0][-1].append(0.299 * r + 0.587 * g + 0.114 * b)
            planes[1][-1].append(-0.168736 * r - 0.331264 * g + 0.5 * b + 128)
            planes[2][-1].append(0.5 * r - 0.418688 * g - 0.081312 * b + 128)

    writer = BitWriter()
    previous = [0, 0, 0]
    for block_y in range(0, height, 8):
        for block_x in range(0, width, 8):
            for component, plane in enumerate(planes):
                samples = []
                for y in range(8):
                    line = plane[min(block_y + y, height - 1)]
                    for x in range(8):
                        samples.append(line[min(block_x + x, width - 1)] - 128)
                dct = fdct(samples)
                quantized = [int(round(dct[ZIGZAG[k]] / QUANT)) for k in range(64)]
                previous[component] = encode_block(writer, quantized, previous[component])
    writer.flush()

    out = bytearray(b"\xff\xd8")
    app0 = b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    out += b"\xff\xe0" + struct.pack(">H", len(app0) + 2) + app0
    dqt = bytes([0]) + bytes([QUANT] * 64)
    out += b"\xff\xdb" + struct.pack(">H", len(dqt) + 2) + dqt
    sof = struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0])
    out += b"\xff\xc0" + struct.pack(">H", len(sof) + 2) + sof
    out += huffman_segment(0, 0, DC_SYMBOLS, DC_LENGTH)
    out += huffman_segment(1, 0, AC_SYMBOLS, AC_LENGTH)
    sos = bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0])
    out += b"\xff\xda" + struct.pack(">H", len(sos) + 2) + sos
    out += writer.data
    out += b"\xff\xd9"
    return bytes(out)


# --- ICO -------------------------------------------------------------------------------------------

def encode_ico(images):
    """An icon file of 32-bit DIB entries (with an empty AND mask: the alpha channel decides)."""
    entries = bytearray()
    data = bytearray()
    offset = 6 + 16 * len(images)
    for rows in images:
        size = len(rows)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytearray()
        for row in reversed(rows):
            for r, g, b, a in row:
                pixels.extend((b, g, r, a))
        mask_stride = ((size + 31) // 32) * 4
        mask = bytes(mask_stride * size)
        image = header + pixels + mask
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        data += image
        offset += len(image)
    return struct.pack("<HHH", 0, 1, len(images)) + bytes(entries) + bytes(data)


def write(path, content):
    with open(path, "wb") as output:
        output.write(content)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_images.py OUTPUT_DIR")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "background.jpg"), encode_jpeg(draw_background(160, 120)))
    write(os.path.join(folder, "product.png"), encode_png(draw_product(96)))
    write(os.path.join(folder, "error_badge.png"), encode_png(draw_error_badge(32)))
    write(os.path.join(folder, "installer.ico"),
          encode_ico([draw_product(16), draw_product(32), draw_product(48)]))


if __name__ == "__main__":
    main()
