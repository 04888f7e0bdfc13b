#!/usr/bin/python3
"""readlet-ocrd against the plain tesseract command, on the demo capture.

    ocrd_bench.py BUILD_DIR   (BUILD_DIR holds bin/readlet-ocrd and bin/ocrd_recognize_bench)

Prints three lines:
    ocr-service: 9.8 requests/s (tesseract CLI 2.4 requests/s)
    ocr-overhead: 3.1%
    ocr-service peak memory: 410 MiB (2 workers)
The first is mode "0" requests, two clients at a time, against the command
run once per picture, two at a time (both with OMP_THREAD_LIMIT=1); the second is a lone request's time
beyond Tesseract's own in-process recognition of the same picture, as a
share of the request; the third is the service's peak resident size.
"""
import json
import os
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
                status, _, reply = svc.request("POST", "/aidemo", body, {"Content-Type": o.FORM})
                if status != 200:
                    raise RuntimeError(f"{status} {reply!r}")
            one()  # warm-up
            service_rate = REQUESTS / two_at_a_time(REQUESTS, one)

            # Tesseract's own time, from an engine of this build in a process
            # of its own, one recognition after each lone request so both
            # see the same load on the machine.
            single = dict(os.environ, OMP_THREAD_LIMIT="1")
            base = subprocess.Popen([str(build / "bin" / "ocrd_recognize_bench"), str(picture_path), "--runs", "0"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=single)
            assert base.stdout.readline().strip() == "ready"
            lone, own = [], []
            for _ in range(LONE):
                start = time.monotonic()
                one()
                lone.append(time.monotonic() - start)
                base.stdin.write("\n")
                base.stdin.flush()
                own.append(float(base.stdout.readline()))
            base.stdin.close()
            base.wait()
            # The quickest of each: other work on the machine only adds time.
            request_ms = 1000 * min(lone)
            recognition_ms = min(own)
            with open(f"/proc/{svc.proc.pid}/status") as f:
                peak_kib = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
            workers = svc.banner.split(" workers")[0].rsplit(" ", 1)[-1]
        finally:
            svc.stop()

        # The command, like the service, runs one recognition per core:
        # OpenMP threads fighting over two cores would only slow it down.
        def cli():
            subprocess.run(["tesseract", str(picture_path), "-", "-l", "chi_sim+eng"], check=True,
                           capture_output=True, env=single)
        cli()
        cli_rate = CLI_RUNS / two_at_a_time(CLI_RUNS, cli)

    overhead = 100 * (request_ms - recognition_ms) / request_ms
    print(f"ocr-service: {service_rate:.1f} requests/s (tesseract CLI {cli_rate:.1f} requests/s)")
    print(f"ocr-overhead: {overhead:.1f}% (request {request_ms:.0f} ms, recognition {recognition_ms:.0f} ms)")
    print(f"ocr-service peak memory: {peak_kib // 1024} MiB ({workers} workers)")


if __name__ == "__main__":
    main()
