#!/usr/bin/python3
"""Writes the hostile image fixtures into hostile/: small files that declare far more work
than they carry. Standard library only, every byte laid out by hand, so each file shows
exactly one trick.

    python3 tests/data/images/make_hostile.py
"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile")


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- JPEG

def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def dqt():
    return segment(0xDB, bytes([0x00]) + bytes([1] * 64))


def sof(marker, width, height, components, sampling=0x11):
    body = struct.pack(">BHHB", 8, height, width, len(components))
    for cid in components:
        body += bytes([cid, sampling, 0])
    return segment(marker, body)


def dht_single(table_class):
    # One code of length 1 ("0") for symbol 0: a DC difference of 0, or an AC end of block.
    counts = bytes([1] + [0] * 15)
    return segment(0xC4, bytes([table_class << 4]) + counts + bytes([0]))


def sos(components, ss=0, se=63, ah_al=0):
    body = bytes([len(components)])
    for cid in components:
        body += bytes([cid, 0x00])
    return segment(0xDA, body + bytes([ss, se, ah_al]))


SOI, EOI = b"\xff\xd8", b"\xff\xd9"


def adobe():
    # APP14 "Adobe", transform 0: CMYK stored as is.
    return segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, 0))


def progressive_cmyk():
    # 10000 x 10000 CMYK, progressive: its coefficients alone would need 800 MB.
    return (SOI + adobe() + dqt() + sof(0xC2, 10000, 10000, [1, 2, 3, 4]) + dht_single(0) +
            sos([1, 2, 3, 4], 0, 0) + bytes(8) + EOI)


def empty_scans():
    # 8192 x 8192 grey, progressive, a DC scan without data and then 498 AC scans without
    # data: each one is a pass over a million blocks.
    body = SOI + dqt() + sof(0xC2, 8192, 8192, [1]) + dht_single(0) + dht_single(1)
    body += sos([1], 0, 0)
    for _ in range(498):
        body += sos([1], 1, 63)
    return body + EOI


def many_scans_with_data():
    # 2048 x 2048 grey whose DC scan is complete (one bit per block), followed by 1500
    # empty AC scans: enough data for its size, far too many passes over it.
    blocks = (2048 // 8) ** 2
    body = SOI + dqt() + sof(0xC2, 2048, 2048, [1]) + dht_single(0) + dht_single(1)
    body += sos([1], 0, 0) + bytes(blocks // 8)
    for _ in range(1500):
        body += sos([1], 1, 63)
    return body + EOI


def tiny_baseline():
    # 10000 x 10000 baseline colour with 8 bytes of scan data.
    return (SOI + dqt() + sof(0xC0, 10000, 10000, [1, 2, 3]) + dht_single(0) + dht_single(1) +
            sos([1, 2, 3]) + bytes(8) + EOI)


def failed_after_warning():
    # 128 x 128 grey, progressive. The DC scan is complete, stray bytes follow it (a
    # warning), then a scan names component 9, which the frame does not have (fatal). No
    # output row is ever written.
    blocks = (128 // 8) ** 2
    return (SOI + dqt() + sof(0xC2, 128, 128, [1]) + dht_single(0) + dht_single(1) +
            sos([1], 0, 0) + bytes(blocks // 8) + b"stray!" + sos([9], 1, 63) + bytes(4) + EOI)


def arithmetic_progressive_huge():
    # Arithmetic coding needs no tables and can code a flat block in a fraction of a bit,
    # so 10000 x 10000 progressive colour fits in a few bytes; its coefficients would not
    # fit in memory.
    return (SOI + dqt() + sof(0xCA, 10000, 10000, [1, 2, 3]) + sos([1, 2, 3], 0, 0) + bytes(4) +
            EOI)


# ---------------------------------------------------------------- GIF

def gif(screen, frame, lzw_bytes):
    sw, sh = screen
    fw, fh = frame
    header = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, fw, fh, 0)
    data = bytes([2]) + bytes([len(lzw_bytes)]) + lzw_bytes + b"\x00"
    return header + image + data + b"\x3b"


def gif_huge_frame():
    # A 10000 x 10000 screen and image with a handful of LZW codes.
    return gif((10000, 10000), (10000, 10000), bytes([0x44, 0x01, 0x00, 0x00, 0x00]))


def gif_huge_screen():
    # A 1 x 1 image on a 10000 x 10000 screen: valid, and 300 MB of canvas.
    return gif((10000, 10000), (1, 1), bytes([0x44, 0x01]))


# ---------------------------------------------------------------- WebP

class Bits:
    """LSB-first bit writer, as VP8L reads."""

    def __init__(self):
        self.buffer, self.count = bytearray(), 0

    def put(self, value, n):
        for i in range(n):
            if self.count % 8 == 0:
                self.buffer.append(0)
            self.buffer[-1] |= ((value >> i) & 1) << (self.count % 8)
            self.count += 1

    def code(self, value, length):
        """A prefix code: its first bit first."""
        for i in range(length - 1, -1, -1):
            self.put((value >> i) & 1, 1)

    def bytes(self):
        return bytes(self.buffer)


def simple_code(b, symbol):
    # A single symbol: no bits per use.
    b.put(1, 1)
    b.put(0, 1)
    if symbol < 2:
        b.put(0, 1)
        b.put(symbol, 1)
    else:
        b.put(1, 1)
        b.put(symbol, 8)


def flat_8bit_code(b, alphabet):
    # Symbols 0-255 with 8-bit codes (symbol = code), the rest of the alphabet unused. The
    # code lengths are coded with a two-symbol code: "0" for length 0, "1" for length 8.
    b.put(0, 1)  # not simple
    b.put(12 - 4, 4)
    for symbol in (17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8):
        b.put(1 if symbol in (0, 8) else 0, 3)
    if alphabet > 256:
        b.put(1, 1)
        b.put(3, 3)
        b.put(256 - 2, 8)  # only the first 256 lengths are given
    else:
        b.put(0, 1)
    for _ in range(256):
        b.put(1, 1)


def vp8l_flat(width, height):
    # No transform, no colour cache, one Huffman group whose five codes each have a single
    # symbol: every pixel costs zero bits.
    b = Bits()
    b.put(0x2F, 8)
    b.put(width - 1, 14)
    b.put(height - 1, 14)
    b.put(0, 1)  # alpha hint
    b.put(0, 3)  # version
    b.put(0, 1)  # no transform
    b.put(0, 1)  # no colour cache
    b.put(0, 1)  # no meta Huffman codes
    for symbol in (0, 0, 0, 255, 0):  # green, red, blue, alpha, distance
        simple_code(b, symbol)
    return b.bytes()


def vp8l_groups(width, height, groups):
    # Entropy-code groups, one per 4x4 block: the meta image numbers the blocks 0, 1, 2...
    # (the group is a pixel's red and green), and every group has five single-symbol codes.
    # The decoder builds lookup tables for each group before the first pixel.
    b = Bits()
    b.put(0x2F, 8)
    b.put(width - 1, 14)
    b.put(height - 1, 14)
    b.put(0, 4)
    b.put(0, 1)  # no transform
    b.put(0, 1)  # no colour cache
    b.put(1, 1)  # meta Huffman codes
    b.put(0, 3)  # in 4x4 blocks
    blocks = ((width + 3) // 4) * ((height + 3) // 4)
    b.put(0, 1)  # the meta image: no colour cache
    flat_8bit_code(b, 280)  # green
    flat_8bit_code(b, 256)  # red
    for _ in range(3):
        simple_code(b, 0)
    for i in range(blocks):
        group = i % groups
        b.code(group & 0xFF, 8)
        b.code(group >> 8, 8)
    for _ in range(groups * 5):
        simple_code(b, 0)
    return b.bytes()


def riff_chunk(tag, body):
    pad = b"\x00" if len(body) % 2 else b""
    return tag + struct.pack("<I", len(body)) + body + pad


def riff(chunks):
    body = b"WEBP" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def u24(v):
    return struct.pack("<I", v)[:3]


def webp_lossless_huge():
    return riff([riff_chunk(b"VP8L", vp8l_flat(10000, 10000))])


def webp_entropy_groups():
    # 480 x 480 and 14400 groups: a valid image of 65 KB for which the decoder would set up
    # 170 MB of tables (a megapixel with 65536 groups, 290 KB, makes it touch 370 MB and
    # spend four seconds).
    return riff([riff_chunk(b"VP8L", vp8l_groups(480, 480, 14400))])


def webp_animated_huge_canvas():
    # An animation whose canvas is 10000 x 10000 and whose one frame is a single pixel.
    vp8x = riff_chunk(b"VP8X", bytes([0x02, 0, 0, 0]) + u24(9999) + u24(9999))
    anim = riff_chunk(b"ANIM", bytes(4) + struct.pack("<H", 0))
    frame = u24(0) + u24(0) + u24(0) + u24(0) + u24(100) + bytes([0])
    anmf = riff_chunk(b"ANMF", frame + riff_chunk(b"VP8L", vp8l_flat(1, 1)))
    return riff([vp8x, anim, anmf])


# ---------------------------------------------------------------- PNG

def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, colour_type, bit_depth, idat, interlace=0, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + idat +
            png_chunk(b"IEND", b""))


def png_tiny_data():
    # 8000 x 8000 RGB (192 MB of pixels) with 64 bytes of compressed data.
    return png(8000, 8000, 2, 8, png_chunk(b"IDAT", zlib.compress(bytes(64))))


def png_corrupt_after_rows():
    # 16 x 16 grey whose rows are all in the first IDAT; a second IDAT with a broken CRC
    # follows. A reader that stops after the last row never reaches it.
    rows = b"".join(b"\x00" + bytes([(x * 16) & 0xFF for x in range(16)]) for _ in range(16))
    compressor = zlib.compressobj(9)
    first = compressor.compress(rows) + compressor.flush(zlib.Z_SYNC_FLUSH)
    rest = compressor.compress(bytes(4096)) + compressor.flush()
    broken = bytearray(png_chunk(b"IDAT", rest))
    broken[-1] ^= 0xFF
    return png(16, 16, 0, 8, png_chunk(b"IDAT", first) + bytes(broken))


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    write("progressive_cmyk_10000.jpg", progressive_cmyk())
    write("empty_scans.jpg", empty_scans())
    write("many_scans_with_data.jpg", many_scans_with_data())
    write("tiny_baseline_10000.jpg", tiny_baseline())
    write("failed_after_warning.jpg", failed_after_warning())
    write("arithmetic_progressive_10000.jpg", arithmetic_progressive_huge())
    write("huge_frame.gif", gif_huge_frame())
    write("huge_screen.gif", gif_huge_screen())
    write("lossless_10000.webp", webp_lossless_huge())
    write("animated_canvas_10000.webp", webp_animated_huge_canvas())
    write("entropy_groups_14400.webp", webp_entropy_groups())
    write("tiny_data_8000.png", png_tiny_data())
    write("corrupt_after_rows.png", png_corrupt_after_rows())
