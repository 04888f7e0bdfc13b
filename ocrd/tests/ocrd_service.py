"""What readlet-ocrd's tests send it the way the worker does, and the
pictures they send. The service itself runs through varnsupport.Ocrd."""
import os
import struct
import zlib
from pathlib import Path

from varnsupport import form_picture

BINARY = os.environ.get("OCRD_BINARY", "")
DATA = Path(__file__).resolve().parent / "data"
LINES = ["识别屏幕截图中的文字", "Readlet reads text 2024."]
# Pictures of text set another way (data/make_directions.py renders them)
# and the lines each must read.
DIRECTIONS = {
    "vertical.png": ["春风十里", "不如你", "设计周报"],  # columns, the rightmost first
    "turned.png": ["图书馆藏书第三卷 2024"],  # a line reading upwards
    "traditional.png": ["列印設定：紙張大小A4", "第2頁，共12頁"],  # not Simplified: 纸张, 页
}
FORM = "application/x-www-form-urlencoded; charset=UTF-8"
# What the worker's Sogou job takes for "capture again" (its only notice).
RETRY_NOTICE = b'{"success":0}'


# What the worker sends, byte for byte in the parts that matter.

def image_value(data):
    return "data%3Aimage%2Fbmp%3Bbase64%2C" + form_picture(data)


def baidu_body(data):
    return ("type=commontext&image=" + image_value(data) + "&image_url=").encode()


def youdao_body(data):
    return ("imgBase=" + image_value(data) + "&lang=auto&company=").encode()


BOUNDARY = "--------121626051200123"


def sogou_body(data, name="pic", boundary=BOUNDARY, tail=True):
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"test.bmp\"\r\n"
            "Content-Type: image/bmp\r\nContent-Transfer-Encoding: binary\r\n\r\n").encode()
    return head + data + (f"\r\n--{boundary}--\r\n".encode() if tail else b"")


def multipart_headers(boundary=BOUNDARY):
    return {"Content-Type": "multipart/form-data; boundary=" + boundary}


# Pictures.

def bmp(width, height, pixel, bits=24, top_down=False):
    """An uncompressed BMP; pixel(x, y) gives (r, g, b) with y from the top."""
    bpp = bits // 8
    stride = (width * bpp + 3) & ~3
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r)) + (b"\xff" if bits == 32 else b"")
        rows.append(bytes(row) + b"\0" * (stride - len(row)))
    if not top_down:
        rows.reverse()
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0, len(pixels),
                       2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels


def read_bmp24(data):
    """(width, height, pixel) of a bottom-up 24-bit BMP."""
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3

    def pixel(x, y):
        at = offset + (height - 1 - y) * stride + x * 3
        b, g, r = data[at:at + 3]
        return r, g, b
    return width, height, pixel


def picture(name):
    return (DATA / name).read_bytes()


def capture(kind="bmp"):
    return (DATA / f"capture.{kind}").read_bytes()


def tiled_capture(across, down):
    """The BMP capture repeated across x down times: a picture that keeps a
    worker busy for longer."""
    w, h, pixel = read_bmp24(capture("bmp"))
    return bmp(w * across, h * down, lambda x, y: pixel(x % w, y % h))


def png_header_only(width, height):
    """A PNG signature and header chunk that claim the given size."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    chunk = struct.pack(">I", len(ihdr)) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
    iend = struct.pack(">I", 0) + b"IEND" + struct.pack(">I", zlib.crc32(b"IEND"))
    return b"\x89PNG\r\n\x1a\n" + chunk + iend
