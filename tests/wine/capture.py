#!/usr/bin/python3
"""A screen capture of known text, as the add-on leaves it in "test.bmp".

A few lines of Simplified Chinese mixed with English words and digits, the
kind of text a designer captures, drawn black on white in Noto Sans CJK SC
at a screen-like size and saved as a 24-bit bottom-up BMP (what a Windows
capture writes), with a PNG of the same pixels for a person to look at.

    /usr/bin/python3 tests/wine/capture.py --bmp test.bmp --png test.png
    /usr/bin/python3 tests/wine/capture.py --text        # the rendered text

Drawing needs PIL (Debian's python3-pil, for /usr/bin/python3); the text and
the error rate below need nothing, so tests running under another Python
import this module and call render_files(), which hands the drawing to
/usr/bin/python3 when PIL is not importable here.
"""

import argparse
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from varnsupport import edit_distance  # noqa: E402

# The text of the capture, top to bottom. Where Latin meets CJK it is written
# as Chinese typesetting usually does (no space before digits in "第3页");
# a space stays only where a reader would see one.
LINES = [
    "产品目录 2024春季版",
    "Varn Studio 设计稿第3页",
    "尺寸210x297mm 四色印刷",
    "联系电话021-5888 6600",
    "Hello World 欢迎使用",
]

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FONT_INDEX = 2  # "Noto Sans CJK SC" in Debian's collection
FONT_PX = 17
SYSTEM_PYTHON = "/usr/bin/python3"


def expected_text():
    return "\n".join(LINES)


def render():
    """The capture as a PIL RGB image."""
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(FONT, FONT_PX, index=FONT_INDEX)
    if font.getname()[0] != "Noto Sans CJK SC":
        raise RuntimeError("%s index %d is %r, not Noto Sans CJK SC" % (FONT, FONT_INDEX, font.getname()))
    probe = ImageDraw.Draw(Image.new("RGB", (1, 1)))
    width = max(probe.textbbox((0, 0), line, font=font)[2] for line in LINES)
    pitch = FONT_PX * 8 // 5
    margin = FONT_PX
    # An odd width, as most captures have, so every BMP row ends in padding.
    width += 2 * margin
    width += 1 - width % 2
    img = Image.new("RGB", (width, pitch * len(LINES) + margin), "white")
    draw = ImageDraw.Draw(img)
    for i, line in enumerate(LINES):
        draw.text((margin, margin // 2 + i * pitch), line, font=font, fill="black")
    return img


def bmp_bytes(img):
    """The image as the add-on's capture file (see bmp_from_rgb)."""
    width, height = img.size
    return bmp_from_rgb(width, height, img.convert("RGB").tobytes())


def bmp_from_rgb(width, height, rgb):
    """A 24-bit BI_RGB BMP of top-down RGB pixels, written as a Windows
    screen capture is: rows bottom-up, each padded to four bytes, pixels in
    blue-green-red order."""
    stride = (width * 3 + 3) & ~3
    pad = b"\0" * (stride - width * 3)
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(rgb[y * width * 3:(y + 1) * width * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rows.append(bytes(row) + pad)
    pixels = b"".join(rows)
    offset = 14 + 40
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return head + info + pixels


def write(bmp_path, png_path=None):
    img = render()
    Path(bmp_path).write_bytes(bmp_bytes(img))
    if png_path:
        img.save(png_path, "PNG")
    return img.size


def render_files(bmp_path, png_path=None):
    """Writes the capture from any Python: in-process when PIL is there,
    else through the system Python that has it."""
    try:
        import PIL  # noqa: F401
    except ImportError:
        cmd = [SYSTEM_PYTHON, str(Path(__file__).resolve()), "--bmp", str(bmp_path)]
        if png_path:
            cmd += ["--png", str(png_path)]
        subprocess.run(cmd, check=True)
        return
    write(bmp_path, png_path)


def _comparable(text):
    # The worker hands lines over joined by CR LF and ends with its own
    # CR LF; the Sogou path adds one more. Only the form of the line break
    # and the trailing ones are ignored: a missing or extra break between
    # lines still counts as an edit.
    return text.replace("\r\n", "\n").rstrip("\n")


def char_error_rate(got, expected=None):
    """Edits (insertions, deletions, substitutions of single characters)
    that turn `expected` into `got`, over the length of `expected`."""
    ref = _comparable(expected_text() if expected is None else expected)
    return edit_distance(ref, _comparable(got)) / len(ref)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bmp", help="write the 24-bit BMP here")
    ap.add_argument("--png", help="write a PNG of the same pixels here")
    ap.add_argument("--text", action="store_true", help="print the rendered text")
    args = ap.parse_args()
    if args.text:
        print(expected_text())
    if args.bmp:
        width, height = write(args.bmp, args.png)
        print("capture: %dx%d px, %s" % (width, height, args.bmp), file=sys.stderr)
    elif args.png:
        render().save(args.png, "PNG")
    return 0


if __name__ == "__main__":
    sys.exit(main())
