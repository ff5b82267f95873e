#!/usr/bin/python3
"""Regenerates the image fixtures of the stripping tests.

Needs Pillow (python3-pil), exiftool, ImageMagick, cwebp/img2webp (webp) and gifsicle.
The tests themselves only read the files this writes.
"""
import io
import os
import struct
import subprocess
import zlib

from PIL import Image, ImageCms, PngImagePlugin

HERE = os.path.dirname(os.path.abspath(__file__))
RED, BLUE, GREEN, YELLOW = (220, 30, 30), (30, 40, 220), (30, 200, 60), (230, 210, 40)


def path(name):
    return os.path.join(HERE, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def halves(size, left, right, mode="RGB"):
    w, h = size
    im = Image.new(mode, size, right)
    im.paste(left, (0, 0, w // 2, h))
    return im


def tagged_jpeg():
    # Stored 40x20: red left, blue right. Orientation 6 would turn a viewer's copy to 20x40.
    halves((40, 20), RED, BLUE).save(path("tagged.jpg"), quality=95)
    icc = path("tmp_srgb.icc")
    with open(icc, "wb") as f:
        f.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    run("exiftool", "-q", "-overwrite_original",
        "-Orientation#=6", "-Make=Fixture Camera Co", "-Model=FX-1", "-Software=fixture",
        "-DateTimeOriginal=2021:06:01 12:34:56", "-SerialNumber=SN123456",
        "-GPSLatitude=59.9139", "-GPSLatitudeRef=N", "-GPSLongitude=10.7522",
        "-GPSLongitudeRef=E", "-GPSAltitude=23",
        "-XMP-dc:Creator=Fixture Author", "-XMP-dc:Description=secret place",
        "-IPTC:Keywords=private", "-IPTC:City=Oslo", "-IPTC:By-line=Fixture Author",
        "-Comment=fixture comment: home address",
        f"-ICC_Profile<={icc}", path("tagged.jpg"))
    os.remove(icc)


def alpha_png():
    # Left half opaque green; right half fully transparent *white*, which must come out black.
    im = halves((24, 16), GREEN + (255,), (255, 255, 255, 0), "RGBA")
    info = PngImagePlugin.PngInfo()
    info.add_text("Author", "Fixture Author")
    info.add_text("Location", "59.9139 N 10.7522 E", zip=True)
    info.add_itxt("Description", "secret place", lang="en")
    exif = Image.Exif()
    exif[0x0112] = 6  # Orientation
    exif[0x010F] = "Fixture Camera Co"  # Make
    im.save(path("alpha_text.png"), pnginfo=info, exif=exif.tobytes())


def gray_jpeg():
    Image.new("L", (20, 12), 200).save(path("gray.jpg"), quality=90)


def animated_gif():
    frames = [Image.new("RGB", (32, 32), RED), Image.new("RGB", (32, 32), BLUE)]
    frames[0].save(path("animated.gif"), save_all=True, append_images=frames[1:],
                   duration=100, loop=0)


def move_first_colour_table_local(data):
    """Gives the first image a local colour table holding the real colours and reverses the
    global one, so a decoder that reads the wrong table shows the wrong colours."""
    packed = data[10]
    assert packed & 0x80, "expected a global colour table"
    table_size = 3 * (2 << (packed & 0x07))
    table = data[13:13 + table_size]
    colours = [table[i:i + 3] for i in range(0, table_size, 3)]
    reversed_table = b"".join(reversed(colours))
    pos = 13 + table_size
    while data[pos] == 0x21:  # extensions: label, then sub-blocks up to a zero length
        pos += 2
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    assert data[pos] == 0x2C and not data[pos + 9] & 0x80
    descriptor = bytearray(data[pos:pos + 10])
    descriptor[9] |= 0x80 | (packed & 0x07)
    return (data[:13] + reversed_table + data[13 + table_size:pos] + bytes(descriptor) + table +
            data[pos + 10:])


def offset_interlaced_gif():
    # A 16x16 first frame at (8,8) on a 32x32 screen, interlaced, with a local colour table:
    # top half green, bottom half yellow, and a transparent 6x6 block inside the green part.
    # The second frame (red, full screen) must not show.
    frame = Image.new("RGB", (16, 16), YELLOW)
    frame.paste(GREEN, (0, 0, 16, 8))
    frame.paste((255, 0, 255), (5, 1, 11, 7))
    tmp = path("tmp_frame.gif")
    frame.save(tmp, interlace=True)
    tmp2 = path("tmp_second.gif")
    Image.new("RGB", (32, 32), RED).save(tmp2)
    out = path("offset_interlaced.gif")
    run("gifsicle", "-o", out, "--logical-screen", "32x32",
        "--interlace", "--transparent", "#FF00FF", "--position", "8,8", tmp,
        "--no-interlace", "--no-transparent", "--position", "0,0", tmp2)
    with open(out, "rb") as f:
        data = f.read()
    with open(out, "wb") as f:
        f.write(move_first_colour_table_local(data))
    os.remove(tmp)
    os.remove(tmp2)


def webps():
    src = path("tmp_src.png")
    halves((48, 32), YELLOW, BLUE).save(src)
    run("cwebp", "-quiet", "-q", "80", src, "-o", path("lossy.webp"))
    # Still, lossless, with alpha: left half yellow, right half transparent white.
    halves((32, 16), YELLOW + (255,), (255, 255, 255, 0), "RGBA").save(src)
    run("cwebp", "-quiet", "-lossless", "-exact", src, "-o", path("alpha.webp"))
    # Animated, 32x32 canvas: the first frame is 24x16 at (4,8), red left and transparent
    # white right; the second is blue over the whole canvas. The container's background
    # colour (opaque white by default) is only a hint.
    first, second = path("tmp_first.webp"), path("tmp_second.webp")
    halves((24, 16), RED + (255,), (255, 255, 255, 0), "RGBA").save(src)
    run("cwebp", "-quiet", "-lossless", "-exact", src, "-o", first)
    Image.new("RGBA", (32, 32), BLUE + (255,)).save(src)
    run("cwebp", "-quiet", "-lossless", src, "-o", second)
    run("webpmux", "-frame", first, "+100+4+8", "-frame", second, "+100+0+0",
        "-loop", "0", "-o", path("animated_alpha.webp"))
    for f in (src, first, second):
        os.remove(f)


def truncated_jpeg():
    import random
    rnd = random.Random(7)
    im = Image.new("RGB", (64, 64))
    im.putdata([(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
                for _ in range(64 * 64)])
    buf = io.BytesIO()
    im.save(buf, format="JPEG", quality=90)
    data = buf.getvalue()
    with open(path("truncated.jpg"), "wb") as f:
        f.write(data[: len(data) * 6 // 10])


def cmyk_jpeg():
    # ImageMagick writes Adobe-style inverted CMYK with an APP14 "Adobe" segment.
    run("/usr/bin/convert", "-size", "16x16", "xc:rgb(220,30,30)", "-colorspace", "CMYK",
        "-quality", "95", path("cmyk.jpg"))


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def oversized():
    # Headers declaring 20000 x 20000 (400 megapixels) followed by almost no data.
    ihdr = struct.pack(">IIBBBBB", 20000, 20000, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\x00" * 64)
    with open(path("huge.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) +
                png_chunk(b"IEND", b""))

    buf = io.BytesIO()
    Image.new("RGB", (8, 8), RED).save(buf, format="JPEG", quality=50)
    jpeg = bytearray(buf.getvalue())
    sof = jpeg.index(b"\xff\xc0")
    jpeg[sof + 5: sof + 9] = struct.pack(">HH", 20000, 20000)
    with open(path("huge.jpg"), "wb") as f:
        f.write(jpeg)

    # GIF: 65535 x 65535 screen, one 1x1 image.
    gif = (b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes(6) +
           b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00" + b"\x3b")
    with open(path("huge.gif"), "wb") as f:
        f.write(gif)

    # WebP: an animated VP8X canvas of 16384 x 16384 without any frame.
    def u24(v):
        return struct.pack("<I", v)[:3]
    vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x02, 0, 0, 0]) + u24(16383) + u24(16383)
    anim = b"ANIM" + struct.pack("<I", 6) + bytes(6)
    body = b"WEBP" + vp8x + anim
    with open(path("huge.webp"), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    tagged_jpeg()
    alpha_png()
    gray_jpeg()
    animated_gif()
    offset_interlaced_gif()
    webps()
    truncated_jpeg()
    cmyk_jpeg()
    oversized()
