"""Runs `Readlet.exe 0` under Wine against a local stand-in of the Baidu demo
OCR service, then prints the request and the clipboard; then does the same
for one translation against a stand-in of the Baidu translation service. Called by
scripts/demo once the build and the Wine prefix are ready."""

import json
import re
import struct
import sys
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "bench"))
import varnbench as vb  # noqa: E402

LINES = ["Varn 插件演示", "Hello from the capture"]


def make_capture(width=48, height=12):
    """A small 24-bit BMP: dark stripes on white, as a capture of text."""
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            ink = (y % 4 == 1) and (x % 6 < 4)
            line += b"\x20\x20\x20" if ink else b"\xff\xff\xff"
        pixels += line + b"\x00" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def main():
    cache = (vb.build_dir() / "CMakeCache.txt").read_text(encoding="utf-8")
    site = urlsplit(re.search(r"^READLET_BAIDU_CLOUD_SITE:[A-Z]+=(.*)$", cache, re.M).group(1))
    reply = json.dumps({"log_id": 1, "data": {"words_result_num": len(LINES),
                                              "words_result": [{"words": w} for w in LINES]}},
                       ensure_ascii=False).encode("utf-8")

    settings = vb.appdata() / "Varn" / "settings"
    settings.mkdir(parents=True, exist_ok=True)
    capture = settings / "test.bmp"
    capture.write_bytes(make_capture())
    vb.clipboard_set("(clipboard before the run)")

    print("=" * 72)
    print("The Baidu demo OCR service is a LOCAL STAND-IN on %s (no real OCR is done:" % site.netloc)
    print("it answers a scripted reply). The capture is a %d-byte BMP at" % capture.stat().st_size)
    print("  %s" % vb.to_windows(capture))
    print("Running: Readlet.exe 0")
    with vb.Service(site.hostname, site.port, queue=[vb.Reply(body=reply, content_type="application/json",
                                                               charset="utf-8", encoding="gzip")]) as svc:
        res = vb.run("Readlet.exe", "0", timeout=120)
        requests = svc.wait_for_requests(1, timeout=5)
    req = requests[0]
    head = req.raw_head.decode("latin-1")
    body = req.body.decode("ascii", "replace")
    print("-" * 72)
    print("Request the stand-in received (%d body bytes):" % len(req.body))
    print(head.rstrip("\r\n").replace("\r\n", "\n"))
    print()
    print(body if len(body) <= 400 else body[:300] + " ... " + body[-60:])
    print("-" * 72)
    print("Readlet exit code: %s; capture still there: %s" % (res.returncode, capture.exists()))
    clip = vb.clipboard_get()
    if clip is None:
        print("The clipboard holds no text")
    else:
        units = len(clip.encode("utf-16-le", "surrogatepass")) // 2
        print("Clipboard now holds %d UTF-16 units: %r" % (units, clip))
        print(clip, end="")
    print("=" * 72)
    ocr_ok = clip == "\r\n".join(LINES) + "\r\n"
    translation_ok = run_translation(cache)
    return 0 if ocr_ok and translation_ok else 1


TEXT = "你好，世界"
TRANSLATION = "Hello, world"


def run_translation(cache):
    """Runs `Readlet.exe <Chinese text>` against a stand-in of the Baidu
    translation endpoint; prints the request and the clipboard."""
    site = urlsplit(re.search(r"^READLET_BAIDU_TRANSLATE_SITE:[A-Z]+=(.*)$", cache, re.M).group(1))
    reply = json.dumps({"from": "zh", "to": "en", "domain": "all",
                        "data": [{"dst": TRANSLATION, "src": TEXT}]}, ensure_ascii=False).encode("utf-8")
    vb.clipboard_set("(clipboard before the run)")

    print("The Baidu translation service is a LOCAL STAND-IN on %s (no real translation" % site.netloc)
    print("is done: it answers a scripted reply).")
    print("Running: Readlet.exe %s" % TEXT)
    with vb.Service(site.hostname, site.port, queue=[vb.Reply(body=reply, content_type="application/json",
                                                               charset="utf-8", encoding="gzip")]) as svc:
        res = vb.run("Readlet.exe", TEXT, timeout=120)
        requests = svc.wait_for_requests(1, timeout=5)
    req = requests[0]
    print("-" * 72)
    print("Request the stand-in received:")
    print(req.raw_head.decode("latin-1").rstrip("\r\n").replace("\r\n", "\n"))
    print()
    print(req.body.decode("ascii", "replace"))
    print("-" * 72)
    print("Readlet exit code: %s" % res.returncode)
    clip = vb.clipboard_get()
    if clip is None:
        print("The clipboard holds no text")
    else:
        print("Clipboard now holds: %r" % clip)
    print("=" * 72)
    return clip == TRANSLATION + "\r\n"


if __name__ == "__main__":
    sys.exit(main())
