#!/usr/bin/python3
"""What one picture at the pixel cap costs readlet-ocrd in memory while it is
read: the service's peak resident size during one request, less its resident
size before it, with one worker.

    ocrd_memory.py BUILD_DIR [--engines ppocr] [--only NAME]

Prints a line per engine and picture:
    ocr-picture-memory ppocr png-1bit: 153 MiB over 228 MiB idle, 4.0 bytes/pixel (40000x1000, 200, body 0 MiB)
The pictures are the worst kinds the service takes, rendered here as text
pages: a 1-bit PNG of long lines at 40000x1000, a 16-bit RGBA PNG at
6300x6300, a 1-bit PNG of one line of large type at 200000x200,
progressive JPEGs at 7300x5470 with and without colour subsampling, and a
24-bit BMP as large as the default body limit lets one come (3600x2700).
Each is read on a fresh service, after two pictures that leave the
engine's working memory at its largest. A benchmark, not a test: the
figures are what README's "Memory" paragraph states.
"""
import argparse
import base64
import io
import os
import struct
import sys
import tempfile
import zlib
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "tests"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import ocrd_service as o  # noqa: E402
from varnsupport import LINE_CHARS, Ocrd  # noqa: E402

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
TEXT = "识别屏幕截图中的文字 Readlet reads text 2024. 开放日 Open Day ￥128 "
def text_page(mode, width, height, size=32, spacing=2.0):
    """Black text lines filling a white page, each line as long as the page."""
    page = Image.new(mode, (width, height), "white")
    draw = ImageDraw.Draw(page)
    font = ImageFont.truetype(FONT, size)
    line = TEXT * (width // (size * len(TEXT) // 2) + 2)
    y = size // 2
    while y + size < height:
        draw.text((size // 2, y), line, font=font, fill="black")
        y += int(size * spacing)
    return page


def png_rgba16(page):
    """The page as a 16-bit RGBA PNG (PIL writes no such file): every
    sample's byte doubled, alpha opaque."""
    width, height = page.size
    rgb = page.convert("RGB").tobytes()
    compress = zlib.compressobj(6)
    chunks = []
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        out = bytearray(width * 8 + 1)  # filter byte 0
        for c in range(3):
            out[1 + 2 * c::8] = row[c::3]
            out[2 + 2 * c::8] = row[c::3]
        out[7::8] = b"\xff" * width
        out[8::8] = b"\xff" * width
        chunks.append(compress.compress(bytes(out)))
    chunks.append(compress.flush())

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 16, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", b"".join(chunks)) + chunk(b"IEND", b"")


def encoded(page, **save):
    out = io.BytesIO()
    page.save(out, **save)
    return out.getvalue()


def pictures():
    """(name, bytes, width, height) of each worst picture."""
    yield "png-1bit", encoded(text_page("1", 40000, 1000), format="PNG"), 40000, 1000
    yield "png-rgba16", png_rgba16(text_page("RGB", 6300, 6300)), 6300, 6300
    # One line of large type 200000 pixels long: a box the recogniser would
    # read 70000 columns wide were it not read in pieces.
    yield "png-long-line", encoded(text_page("1", 200000, 200, size=120, spacing=1.5), format="PNG"), 200000, 200
    page = text_page("RGB", 7300, 5470)
    yield "jpeg-progressive-420", encoded(page, format="JPEG", quality=90, progressive=True), 7300, 5470
    yield "jpeg-progressive-444", encoded(page, format="JPEG", quality=90, progressive=True, subsampling=0), 7300, 5470
    del page
    # As large as the default body limit lets a BMP come (its Base64 in
    # the form is 1.45 times its size).
    bmp = io.BytesIO()
    text_page("RGB", 3600, 2700).save(bmp, format="BMP")
    yield "bmp24", bmp.getvalue(), 3600, 2700


def form_body(picture):
    """Mode "0"'s form, as varnsupport.form_picture spells the picture but
    quick enough for a hundred megabytes."""
    b64 = base64.b64encode(picture)
    lines = b"\r\n".join(b64[i:i + LINE_CHARS] for i in range(0, len(b64), LINE_CHARS))
    if b64 and len(b64) % LINE_CHARS == 0:
        lines += b"\r\n"
    for raw, escaped in ((b"+", b"%2B"), (b"/", b"%2F"), (b"=", b"%3D"), (b"\r", b"%0D"), (b"\n", b"%0A")):
        lines = lines.replace(raw, escaped)
    return b"type=commontext&image=" + o.image_value(b"").encode() + lines + b"&image_url="


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))


def measure(engine, body, extra):
    """(idle MiB, peak MiB over idle, status) of one request on a fresh service."""
    # The body limit is the request's own size: the BMP's form is larger
    # than the default allows.
    body_mb = str(max(48, len(body) // 2**20 + 1))
    with Ocrd("--engine", engine, "--workers", "1", "--recognition-timeout", "600", "--max-body-mb", body_mb,
              *extra) as svc:
        # The engine's first runs set up what every later one reuses: a
        # page as large as the detector takes, and a line as wide as the
        # recogniser takes whole, leave its working memory at its largest.
        for warm in (text_page("RGB", 1000, 1000), text_page("RGB", 5000, 150, size=36)):
            if svc.request("POST", "/aidemo", form_body(encoded(warm, format="PNG")),
                           {"Content-Type": o.FORM})[0] != 200:
                raise RuntimeError("the warm-up recognition failed")
        idle = status_kib(svc.proc.pid, "VmRSS")
        # The peak so far is the warm-up's: start the count from here.
        with open(f"/proc/{svc.proc.pid}/clear_refs", "w") as f:
            f.write("5")
        status, _, reply = svc.request("POST", "/aidemo", body, {"Content-Type": o.FORM}, timeout=900)
        peak = status_kib(svc.proc.pid, "VmHWM")
        if status != 200:
            print(f"  {engine}: {status} {reply[:200]!r}", file=sys.stderr)
        return idle / 1024, (peak - idle) / 1024, status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--engines", default="ppocr")
    parser.add_argument("--only", default="")
    parser.add_argument("--service-args", default="", help="more arguments for readlet-ocrd, space-separated")
    args = parser.parse_args()
    os.environ["OCRD_BINARY"] = str(Path(args.build) / "bin" / "readlet-ocrd")
    extra = args.service_args.split()
    with tempfile.TemporaryDirectory():
        for name, picture, width, height in pictures():
            if args.only and name not in args.only.split(","):
                continue
            body = form_body(picture)
            del picture
            for engine in args.engines.split(","):
                idle, over, status = measure(engine, body, extra)
                print(f"ocr-picture-memory {engine} {name}: {over:.0f} MiB over {idle:.0f} MiB idle, "
                      f"{over * 2**20 / (width * height):.1f} bytes/pixel ({width}x{height}, {status}, "
                      f"body {len(body) / 2**20:.0f} MiB)", flush=True)


if __name__ == "__main__":
    main()
