#!/usr/bin/python3
"""readlet-ocrd against the plain tesseract command, on the demo capture.

    ocrd_bench.py BUILD_DIR   (BUILD_DIR holds bin/readlet-ocrd)

Prints three lines:
    ocr-service: 9.8 requests/s (tesseract CLI 2.4 requests/s)
    ocr-overhead: 3.1%
    ocr-service peak memory: 410 MiB (2 workers)
The first is mode "0" requests, two clients at a time, against the command
run once per picture, two at a time (both one thread per recognition). The
second is the median share of a lone request's time that lies beyond
Tesseract's own recognition of its picture in the service (which each reply
reports in Server-Timing). The third is the service's peak resident size.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "tests"))
import ocrd_service as o  # noqa: E402

REQUESTS = 24      # per throughput run
CLI_RUNS = 8
LONE = 20          # lone requests for the overhead


def demo_capture(folder):
    """The demo's rendered capture when this tree has its renderer, else the
    tests' own capture."""
    renderer = ROOT / "tests" / "bench" / "capture.py"
    if renderer.exists():
        bmp = Path(folder) / "test.bmp"
        subprocess.run(["/usr/bin/python3", str(renderer), "--bmp", str(bmp), "--png", str(bmp.with_suffix(".png"))],
                       check=True, capture_output=True)
        return bmp
    return o.DATA / "capture.bmp"


def two_at_a_time(count, job):
    """Runs job() count times on two threads; returns seconds taken."""
    left = [count]
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if left[0] == 0:
                    return
                left[0] -= 1
            job()
    start = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - start


def main():
    build = Path(sys.argv[1])
    o.BINARY = str(build / "bin" / "readlet-ocrd")
    with tempfile.TemporaryDirectory() as tmp:
        picture_path = demo_capture(tmp)
        picture = picture_path.read_bytes()
        body = o.baidu_body(picture)

        svc = o.Service()
        try:
            def one():
                status, headers, reply = svc.request("POST", "/aidemo", body, {"Content-Type": o.FORM})
                if status != 200:
                    raise RuntimeError(f"{status} {reply!r}")
                return headers
            one()  # warm-up
            service_rate = REQUESTS / two_at_a_time(REQUESTS, one)

            # Each reply names Tesseract's own time for its picture (header
            # Server-Timing); the rest of the request is what the service
            # adds: HTTP, form and Base64 decoding, the picture's decoding,
            # the hand-over to a worker and the reply.
            shares, lone, own = [], [], []
            for _ in range(LONE):
                start = time.monotonic()
                headers = one()
                took = 1000 * (time.monotonic() - start)
                tesseract = float(headers["Server-Timing"].split("dur=")[1])
                lone.append(took)
                own.append(tesseract)
                shares.append((took - tesseract) / took)
            overhead = 100 * statistics.median(shares)
            request_ms, recognition_ms = statistics.median(lone), statistics.median(own)
            with open(f"/proc/{svc.proc.pid}/status") as f:
                peak_kib = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
            workers = svc.banner.split(" workers")[0].rsplit(" ", 1)[-1]
        finally:
            svc.stop()

        # The command, like the service, runs one recognition per core:
        # OpenMP threads fighting over two cores would only slow it down.
        single = dict(os.environ, OMP_THREAD_LIMIT="1")

        def cli():
            subprocess.run(["tesseract", str(picture_path), "-", "-l", "chi_sim+eng"], check=True,
                           capture_output=True, env=single)
        cli()
        cli_rate = CLI_RUNS / two_at_a_time(CLI_RUNS, cli)

    print(f"ocr-service: {service_rate:.1f} requests/s (tesseract CLI {cli_rate:.1f} requests/s)")
    print(f"ocr-overhead: {overhead:.1f}% (request {request_ms:.0f} ms, recognition {recognition_ms:.0f} ms)")
    print(f"ocr-service peak memory: {peak_kib // 1024} MiB ({workers} workers)")


if __name__ == "__main__":
    main()
