#!/usr/bin/python3
"""readlet-ocrd's speed and memory on the demo capture.

    ocrd_bench.py BUILD_DIR   (BUILD_DIR holds bin/readlet-ocrd)

Prints five lines:
    ocr-service: 16.0 requests/s, median 120 ms with 2 clients
    ocr-overhead: 3.1% (request 150 ms, recognition 145 ms, of which the engine 137 ms)
    ocr-service peak memory: 210 MiB (2 workers)
    ocr-slow-clients: healthz p99 1.2 ms with 200 slow connections
    ocr-upload-memory: 261 MiB after 200 uploads of 2 MiB (131 MiB before, store 128 MiB)
The first is mode "0" requests, two clients at a time against two workers
(one thread per recognition), and the median time of those requests. The
second is the median share of a lone request's time that lies beyond the
recognition of its picture in the service (which each reply reports in
Server-Timing, with the engine's own share of it). The third is the
service's peak resident size. The fourth is /healthz, asked one request
after another, while 200 other connections trickle their request heads a
byte at a time and a recognition runs; it fails when that recognition does
not come back right. The fifth is the service's resident size after one
recognition and then after 200 mode "1" uploads of a 2 MiB picture, which
the store (at most 128 MiB) keeps evicting: the second figure must stay
near the first plus the store.
"""
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "tests"))
sys.path.insert(0, str(ROOT / "tests" / "support"))
import ocrd_service as o  # noqa: E402
from varnsupport import Ocrd, two_at_a_time  # noqa: E402

REQUESTS = 24      # per throughput run
LONE = 20          # lone requests for the overhead
SLOW = 200         # trickling connections
HEALTH = 400       # /healthz requests among them
UPLOADS = 200
# The slow connections come from several loopback addresses, as from
# several machines, so that no one address passes the per-client cap.
SLOW_SOURCES = [f"127.0.0.{10 + i}" for i in range(4)]


def demo_capture(folder):
    """The demo's rendered capture when this tree has its renderer, else the
    tests' own capture."""
    renderer = ROOT / "tests" / "wine" / "capture.py"
    if renderer.exists():
        bmp = Path(folder) / "test.bmp"
        subprocess.run(["/usr/bin/python3", str(renderer), "--bmp", str(bmp), "--png", str(bmp.with_suffix(".png"))],
                       check=True, capture_output=True)
        return bmp
    return o.DATA / "capture.bmp"


def server_timing(value):
    """{"engine": ms, "recognition": ms} from a Server-Timing header."""
    return {name.strip(): float(dur) for name, dur in (m.split(";dur=") for m in value.split(","))}


def seconds_two_at_a_time(count, job):
    """Runs job() count times on two threads; returns seconds taken."""
    start = time.monotonic()
    two_at_a_time(range(count), lambda _: job())
    return time.monotonic() - start


def service_figures(body):
    """Throughput and request times of the service (2 workers, two clients
    at a time), the share a lone request spends beyond the recognition, and
    the peak resident size."""
    svc = Ocrd("--workers", "2")
    try:
        def one():
            start = time.monotonic()
            status, headers, reply = svc.request("POST", "/aidemo", body, {"Content-Type": o.FORM})
            if status != 200:
                raise RuntimeError(f"{status} {reply!r}")
            return headers, 1000 * (time.monotonic() - start)
        one()  # warm-up
        loaded = []
        rate = REQUESTS / seconds_two_at_a_time(REQUESTS, lambda: loaded.append(one()[1]))

        # Each reply names its recognition's time (header Server-Timing:
        # the whole pipeline, from decoding the picture through the
        # engine's own work to the post-processing, and the engine's share);
        # the rest of the request is what the service adds: HTTP, form and
        # Base64 decoding, the hand-over to a worker and the reply.
        shares, lone, own, networks = [], [], [], []
        for _ in range(LONE):
            headers, took = one()
            timing = server_timing(headers["Server-Timing"])
            lone.append(took)
            own.append(timing["recognition"])
            networks.append(timing["engine"])
            shares.append((took - timing["recognition"]) / took)
        with open(f"/proc/{svc.proc.pid}/status") as f:
            peak_kib = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        return {"rate": rate, "loaded_ms": statistics.median(loaded), "overhead": 100 * statistics.median(shares),
                "request_ms": statistics.median(lone), "recognition_ms": statistics.median(own),
                "engine_ms": statistics.median(networks), "peak_kib": peak_kib,
                "workers": svc.banner.split(" workers")[0].rsplit(" ", 1)[-1]}
    finally:
        svc.stop()


def slow_clients(picture):
    """The /healthz p99 in ms while SLOW connections trickle their heads."""
    svc = Ocrd()
    stop = threading.Event()
    head = b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"s" * 4096

    def connect(i):
        return socket.create_connection(("127.0.0.1", svc.port), timeout=5,
                                        source_address=(SLOW_SOURCES[i % len(SLOW_SOURCES)], 0))

    slow = [connect(i) for i in range(SLOW)]
    sent = [0] * SLOW

    def trickle():
        # One byte per connection every half second; a connection the
        # service has let go (its head time is up) is replaced.
        while not stop.wait(0.5):
            for i in range(SLOW):
                try:
                    slow[i].send(head[sent[i]:sent[i] + 1])
                    sent[i] += 1
                except OSError:
                    slow[i].close()
                    slow[i], sent[i] = connect(i), 0
    recognized = []

    def recognize():
        status, _, reply = svc.request("POST", "/aidemo", o.baidu_body(picture), {"Content-Type": o.FORM})
        recognized.append(status == 200 and json.loads(reply)["data"]["words_result"] != [])
    try:
        feeder = threading.Thread(target=trickle)
        feeder.start()
        time.sleep(1)
        worker = threading.Thread(target=recognize)
        worker.start()
        took = []
        for _ in range(HEALTH):
            start = time.monotonic()
            status, _, body = svc.request("GET", "/healthz")
            took.append(1000 * (time.monotonic() - start))
            if (status, body) != (200, b"ok"):
                raise RuntimeError(f"/healthz answered {status} {body!r}")
        worker.join()
        if recognized != [True]:
            raise RuntimeError("the recognition among the slow connections failed")
    finally:
        stop.set()
        feeder.join()
        for s in slow:
            s.close()
        svc.stop()
    return statistics.quantiles(took, n=100)[98]


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) // 1024


def upload_memory(picture):
    """Resident MiB after one recognition, and after UPLOADS uploads."""
    w, h = 1000, 699
    pixels = os.urandom(w * 3 * h)  # random, so nothing in between can shrink it
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    upload = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels
    svc = Ocrd()
    try:
        if svc.request("POST", "/aidemo", o.baidu_body(picture), {"Content-Type": o.FORM})[0] != 200:
            raise RuntimeError("the recognition before the uploads failed")
        before = resident_mib(svc.proc.pid)
        body = o.sogou_body(upload)
        for _ in range(UPLOADS):
            status, _, reply = svc.request("POST", "/pic/upload_pic.jsp", body, o.multipart_headers())
            if status != 200:
                raise RuntimeError(f"upload answered {status} {reply!r}")
        return before, resident_mib(svc.proc.pid), len(upload)
    finally:
        svc.stop()


def main():
    build = Path(sys.argv[1])
    os.environ["OCRD_BINARY"] = str(build / "bin" / "readlet-ocrd")
    with tempfile.TemporaryDirectory() as tmp:
        picture_path = demo_capture(tmp)
        picture = picture_path.read_bytes()
        body = o.baidu_body(picture)

        f = service_figures(body)
        health_p99 = slow_clients(picture)
        before_mib, after_mib, upload_bytes = upload_memory(picture)

    print(f"ocr-service: {f['rate']:.1f} requests/s, median {f['loaded_ms']:.0f} ms with 2 clients")
    print(f"ocr-overhead: {f['overhead']:.1f}% (request {f['request_ms']:.0f} ms, "
          f"recognition {f['recognition_ms']:.0f} ms, of which the engine {f['engine_ms']:.0f} ms)")
    print(f"ocr-service peak memory: {f['peak_kib'] // 1024} MiB ({f['workers']} workers)")
    print(f"ocr-slow-clients: healthz p99 {health_p99:.1f} ms with {SLOW} slow connections")
    print(f"ocr-upload-memory: {after_mib} MiB after {UPLOADS} uploads of {upload_bytes / 2**20:.0f} MiB "
          f"({before_mib} MiB before, store 128 MiB)")


if __name__ == "__main__":
    main()
