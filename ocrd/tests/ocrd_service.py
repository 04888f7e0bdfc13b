"""Starts readlet-ocrd on a free loopback port and talks to it the way the
worker does. Shared by the service test and the load test."""
import base64
import http.client
import os
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.parse
import zlib
from pathlib import Path

BINARY = os.environ.get("OCRD_BINARY", "")
DATA = Path(__file__).resolve().parent / "data"
LINES = ["识别屏幕截图中的文字", "Readlet reads text 2024."]
FORM = "application/x-www-form-urlencoded; charset=UTF-8"



def request(port, method, path, body=None, headers=None, timeout=120, source=None):
    """One request on a connection of its own, from `source` (a loopback
    address) when given: (status, headers, body)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                      source_address=(source, 0) if source else None)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, dict(r.getheaders()), r.read()
    finally:
        conn.close()

class Service:
    """The real binary; stopped with a signal, its exit code kept. Its log
    (stderr) goes to a file: a pipe nobody drains would stall it."""

    def __init__(self, *args, start_timeout=120, binary=None, env=None):
        self.log_file = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([binary or BINARY, "--listen", "127.0.0.1:0", *args], stdout=subprocess.PIPE,
                                     stderr=self.log_file, env=env)
        self.banner = ""
        found = threading.Event()

        def read_banner():
            self.banner = self.proc.stdout.readline().decode()
            found.set()
        threading.Thread(target=read_banner, daemon=True).start()
        if not found.wait(start_timeout) or "listening on http://127.0.0.1:" not in self.banner:
            self.proc.kill()
            raise RuntimeError(f"no listening line: {self.banner!r} {self.log()!r}")
        self.port = int(self.banner.rsplit(":", 1)[1])
        self.host = f"127.0.0.1:{self.port}"

    def log(self):
        """Everything the service has logged so far."""
        if self.log_file.closed:
            return self.final_log
        self.log_file.seek(0)
        return self.log_file.read().decode(errors="replace")

    def stop(self, sig=signal.SIGTERM, timeout=60):
        self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.proc.stdout.close()
            self.final_log = self.log()
            self.log_file.close()

    def request(self, method, path, body=None, headers=None, timeout=120):
        return request(self.port, method, path, body, headers, timeout)

    def raw(self, data, timeout=10, close_write=False):
        """Sends bytes as they are and returns all the service answers."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(data)
            if close_write:
                s.shutdown(socket.SHUT_WR)
            out = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return out
                out += chunk


# What the worker sends, byte for byte in the parts that matter.

def worker_base64(data):
    # 76 characters per line, CR LF after each full line.
    text = base64.b64encode(data).decode()
    lines = [text[i:i + 76] for i in range(0, len(text), 76)]
    out = "\r\n".join(lines)
    if data and len(data) % 57 == 0:
        out += "\r\n"
    return out


def image_value(data):
    return "data%3Aimage%2Fbmp%3Bbase64%2C" + urllib.parse.quote(worker_base64(data), safe="")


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


def capture(kind="bmp"):
    return (DATA / f"capture.{kind}").read_bytes()


def png_header_only(width, height):
    """A PNG signature and header chunk that claim the given size."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    chunk = struct.pack(">I", len(ihdr)) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
    iend = struct.pack(">I", 0) + b"IEND" + struct.pack(">I", zlib.crc32(b"IEND"))
    return b"\x89PNG\r\n\x1a\n" + chunk + iend
