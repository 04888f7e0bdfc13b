"""readlet-ocrd end to end on loopback: the three protocols on a rendered
capture, the refusals, and a clean stop."""
import json
import signal
import re
import socket
import struct
import threading
import time
import unittest

import ocrd_service as o
from varnsupport import Ocrd


def huge_bmp_header():
    # 100000 x 100000 pixels claimed, 16 bytes of them sent.
    info = struct.pack("<IiiHHIIiiII", 40, 100000, 100000, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54) + info + b"\0" * 16


class Protocols(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Ocrd("--workers", "2")
        w, h, pixel = o.read_bmp24(o.capture("bmp"))
        cls.pictures = {
            "bmp24": o.capture("bmp"),
            "bmp24-top-down": o.bmp(w, h, pixel, top_down=True),
            "bmp32": o.bmp(w, h, pixel, bits=32),
            "png": o.capture("png"),
            "jpeg": o.capture("jpg"),
        }
        cls.blank = o.bmp(120, 40, lambda x, y: (255, 255, 255))

    @classmethod
    def tearDownClass(cls):
        cls.code = cls.svc.stop(signal.SIGINT)
        assert cls.code == 0, cls.code

    def baidu(self, picture):
        status, headers, body = self.svc.request("POST", "/aidemo", o.baidu_body(picture), {"Content-Type": o.FORM})
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["Content-Type"], "application/json; charset=utf-8")
        # What scripts/bench reads to tell the recognition's time from the service's.
        timing = re.fullmatch(r"engine;dur=(\d+\.\d{3}), recognition;dur=(\d+\.\d{3})", headers["Server-Timing"])
        self.assertIsNotNone(timing, headers["Server-Timing"])
        self.assertLessEqual(float(timing[1]), float(timing[2]))
        return [w["words"] for w in json.loads(body)["data"]["words_result"]]

    def youdao(self, picture):
        status, headers, body = self.svc.request("POST", "/ocrapi1", o.youdao_body(picture), {"Content-Type": o.FORM})
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["Content-Type"], "text/plain; charset=utf-8")
        return body.decode()

    def sogou(self, picture):
        status, _, address = self.svc.request("POST", "/pic/upload_pic.jsp", o.sogou_body(picture),
                                               o.multipart_headers())
        self.assertEqual(status, 200, address)
        address = address.decode()
        self.assertRegex(address, r"^http://" + self.svc.host + r"/pic/img/[0-9a-f]{32}$")
        # The worker puts the address after "query=" as it came.
        status, _, body = self.svc.request("GET", "/pic/ocr/ocrOnline.jsp?query=" + address)
        self.assertEqual(status, 200, body)
        return body.decode()

    def test_every_picture_kind_through_every_protocol(self):
        for kind, picture in self.pictures.items():
            with self.subTest(kind):
                self.assertEqual(self.baidu(picture), o.LINES)
                self.assertEqual(self.youdao(picture), "\r\n".join(o.LINES))
                reply = self.sogou(picture)
                # What the worker's cut takes: each piece ends in backslash-n.
                pieces = [p.split('","frame"')[0] for p in reply.split('"content":"')[1:]]
                self.assertEqual(pieces, [line + "\\n" for line in o.LINES])
                self.assertTrue(reply.startswith('{"success":1,"result":['), reply)
                json.loads(reply)  # no quote or backslash in this text, so it is plain JSON

    def test_columns_turned_lines_and_traditional_script_read_as_lines(self):
        for name, lines in o.DIRECTIONS.items():
            with self.subTest(name):
                self.assertEqual(self.baidu(o.picture(name)), lines)

    def test_a_picture_without_text(self):
        self.assertEqual(self.baidu(self.blank), [])
        self.assertEqual(self.youdao(self.blank), "")
        self.assertEqual(self.sogou(self.blank), '{"success":0}')

    def test_uploads_get_distinct_addresses(self):
        addresses = set()
        for _ in range(5):
            _, _, address = self.svc.request("POST", "/pic/upload_pic.jsp", o.sogou_body(self.blank),
                                             o.multipart_headers())
            addresses.add(address)
        self.assertEqual(len(addresses), 5)

    def test_health(self):
        self.assertEqual(self.svc.request("GET", "/healthz")[::2], (200, b"ok"))


class Refusals(unittest.TestCase):
    """Each bad request gets its 4xx and the service goes on serving."""

    @classmethod
    def setUpClass(cls):
        cls.svc = Ocrd("--workers", "1", "--max-body-mb", "1", "--read-timeout", "1")
        cls.picture = o.capture("png")

    @classmethod
    def tearDownClass(cls):
        assert cls.svc.stop() == 0

    def assertServing(self):
        self.assertEqual(self.svc.request("GET", "/healthz")[::2], (200, b"ok"))

    def test_forms(self):
        good = o.image_value(self.picture)
        huge = o.image_value(huge_bmp_header())
        cases = [
            # (name, content type, body, status)
            ("not a form", "application/json", '{"image":"x"}', 415),
            ("no content type", None, "image=" + good, 415),
            ("missing field", o.FORM, "type=commontext&image_url=", 400),
            ("broken percent-encoding", o.FORM, "image=data%3Aimage%2Fbmp%3Bbase64%2CAA%G0", 400),
            ("cut-off percent escape", o.FORM, "image=" + good[:-1] + "%4", 400),
            ("broken Base64", o.FORM, "image=data%3Aimage%2Fbmp%3Bbase64%2CAAA*", 400),
            ("unescaped plus in Base64", o.FORM, "image=data%3Aimage%2Fbmp%3Bbase64%2Cab+c", 400),
            ("not a data address", o.FORM, "image=http%3A%2F%2Fexample.com%2Fa.bmp", 400),
            ("not an image", o.FORM, "image=data%3Aimage%2Fbmp%3Bbase64%2C" + "SGVsbG8gd29ybGQh", 415),
            ("empty picture", o.FORM, "image=data%3Aimage%2Fbmp%3Bbase64%2C", 400),
            # A sound header over missing rows: refused by the decoder on the worker.
            ("cut-off picture", o.FORM, "image=" + o.image_value(o.capture("bmp")[:300]), 400),
            ("huge claimed size", o.FORM, "image=" + huge, 413),
            ("huge PNG", o.FORM, "image=" + o.image_value(o.png_header_only(60000, 60000)), 413),
        ]
        for path, field in (("/aidemo", "image"), ("/ocrapi1", "imgBase")):
            for name, ctype, body, status in cases:
                with self.subTest(path=path, case=name):
                    body = body.replace("image=", field + "=", 1) if field != "image" else body
                    headers = {"Content-Type": ctype} if ctype else {}
                    got, _, reply = self.svc.request("POST", path, body.encode(), headers)
                    self.assertEqual(got, status, reply)
                    if path == "/aidemo":
                        # Never anything the worker would read as recognised text.
                        self.assertNotIn(b"words_result", reply)
                        json.loads(reply)
        self.assertServing()

    def test_multipart(self):
        blank = o.bmp(8, 8, lambda x, y: (255, 255, 255))
        cases = [
            ("not multipart", {"Content-Type": o.FORM}, b"pic=x", 415),
            ("no boundary", {"Content-Type": "multipart/form-data"}, o.sogou_body(blank), 400),
            ("cut short", o.multipart_headers(), o.sogou_body(blank, tail=False), 400),
            ("cut in the part head", o.multipart_headers(), o.sogou_body(blank)[:40], 400),
            ("another boundary", o.multipart_headers("other"), o.sogou_body(blank), 400),
            ("no part pic", o.multipart_headers(), o.sogou_body(blank, name="file"), 400),
            ("empty picture", o.multipart_headers(), o.sogou_body(b""), 400),
            ("not an image", o.multipart_headers(), o.sogou_body(b"GIF89a not really"), 415),
            ("huge claimed size", o.multipart_headers(), o.sogou_body(huge_bmp_header()), 413),
        ]
        for name, headers, body, status in cases:
            with self.subTest(name):
                got, _, reply = self.svc.request("POST", "/pic/upload_pic.jsp", body, headers)
                self.assertEqual(got, status, reply)
                # A picture too large is one a new capture gets past.
                self.assertEqual(reply == o.RETRY_NOTICE, status == 413, reply)
                # The worker takes any reply holding "http" for an address
                # and cuts text out of any holding "result".
                self.assertNotIn(b"http", reply)
                self.assertNotIn(b"result", reply)
        self.assertServing()

    def test_picture_addresses(self):
        _, _, address = self.svc.request("POST", "/pic/upload_pic.jsp", o.sogou_body(self.picture),
                                         o.multipart_headers())
        address = address.decode()
        picture_id = address.rsplit("/", 1)[1]
        other = "0123456789abcdef0123456789abcdef"
        cases = [
            ("unknown", f"http://{self.svc.host}/pic/img/{other}", 404),
            ("not an id", f"http://{self.svc.host}/pic/img/{picture_id[:-1]}", 404),
            ("another path", f"http://{self.svc.host}/pic/other/{picture_id}", 404),
            ("another host", f"http://192.0.2.1:{self.svc.port}/pic/img/{picture_id}", 400),
            ("another port", f"http://127.0.0.1:1/pic/img/{picture_id}", 400),
            ("another scheme", f"https://{self.svc.host}/pic/img/{picture_id}", 400),
            ("host with user part", f"http://x@{self.svc.host}/pic/img/{picture_id}", 400),
            ("no query", None, 400),
        ]
        for name, query, status in cases:
            with self.subTest(name):
                path = "/pic/ocr/ocrOnline.jsp" + ("" if query is None else "?query=" + query)
                got, _, reply = self.svc.request("GET", path)
                self.assertEqual(got, status, reply)
                self.assertNotIn(b"http", reply)
                # A picture the service does not hold (expired, or taken by
                # another instance) asks the user for a new capture.
                self.assertEqual(reply == o.RETRY_NOTICE, status == 404, reply)
        got, _, reply = self.svc.request("GET", "/pic/ocr/ocrOnline.jsp?query=" + address)
        self.assertEqual(got, 200, reply)

    def test_body_over_the_limit_is_refused_before_it_is_sent(self):
        # Only the head goes out; the answer must come without the body.
        head = (b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + o.FORM.encode() +
                b"\r\nContent-Length: %d\r\n\r\n" % (2 << 20))
        reply = self.svc.raw(head + b"imgBase=data", timeout=10)
        self.assertTrue(reply.startswith(b"HTTP/1.1 413 "), reply)
        # In the shape of the protocol asked for.
        reply = self.svc.raw(head.replace(b"/ocrapi1", b"/aidemo") + b"image=data", timeout=10)
        self.assertTrue(reply.startswith(b"HTTP/1.1 413 "), reply)
        self.assertIn(b'"error_code":413', reply)
        # Chunked, with no length announced: stopped once past the limit.
        chunked = (b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + o.FORM.encode() +
                   b"\r\nTransfer-Encoding: chunked\r\n\r\n")
        chunk = b"A" * 65536
        with socket.create_connection(("127.0.0.1", self.svc.port), timeout=10) as s:
            s.sendall(chunked)
            answer = b""
            try:
                for _ in range(40):  # 2.5 MB offered
                    s.sendall(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
            except OSError:
                pass  # the service stopped reading
            try:
                answer = s.recv(4096)
            except OSError:
                pass
        self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.1 413 "), answer)
        self.assertServing()

    def test_stalled_clients_are_let_go(self):
        started = time.monotonic()
        stalled = [
            b"GET /healthz HTTP/1.1\r\nHost: x\r\n",  # head never ends
            b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + o.FORM.encode() +
            b"\r\nContent-Length: 1000\r\n\r\nimgBase=",  # body never ends
            b"POST /pic/upload_pic.jsp HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" +
            o.BOUNDARY.encode() + b"\r\nContent-Length: 100000\r\n\r\n" + o.sogou_body(b"BM")[:60],
        ]
        results = [None] * len(stalled)

        def stall(i):
            try:
                results[i] = self.svc.raw(stalled[i], timeout=30)
            except OSError as e:
                results[i] = e
        threads = [threading.Thread(target=stall, args=(i,)) for i in range(len(stalled))]
        for t in threads:
            t.start()
        time.sleep(0.3)
        self.assertServing()  # while they hang
        for t in threads:
            t.join(40)
        # Each was ended by the service (read time-out 1 s), not by our 30 s.
        self.assertLess(time.monotonic() - started, 20)
        for r in results:
            self.assertFalse(isinstance(r, OSError), r)
            self.assertFalse(r.startswith(b"HTTP/1.1 2"), r)
        self.assertServing()


class Busy(unittest.TestCase):
    def test_beyond_the_queue_503_with_retry_after(self):
        svc = Ocrd("--workers", "1", "--queue", "1")
        try:
            # A larger picture keeps the one worker busy while the rest arrive.
            big = o.tiled_capture(3, 4)
            results = []
            lock = threading.Lock()

            def post():
                r = svc.request("POST", "/aidemo", o.baidu_body(big), {"Content-Type": o.FORM})
                with lock:
                    results.append(r)
            threads = [threading.Thread(target=post) for _ in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(300)
            statuses = sorted(r[0] for r in results)
            self.assertEqual(len(results), 8)
            self.assertIn(200, statuses)
            self.assertIn(503, statuses)
            self.assertEqual(set(statuses), {200, 503})
            for status, headers, body in results:
                if status == 503:
                    self.assertEqual(headers.get("Retry-After"), "2")
                    # The worker answers this text with its own "try again" line.
                    self.assertIn("请求Demo过于频繁", json.loads(body)["error_msg"])
                else:
                    # The tiles side by side may be read as one line.
                    words = [w["words"] for w in json.loads(body)["data"]["words_result"]]
                    self.assertTrue(any(o.LINES[0] in w for w in words), words)
            self.assertEqual(svc.request("GET", "/healthz")[0], 200)
        finally:
            self.assertEqual(svc.stop(), 0)


def tiled_bmp(across, down):
    """The capture repeated across x down times, row bytes copied whole: a
    picture of megapixels made at once."""
    data = o.capture("bmp")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = width * 3
    assert stride % 4 == 0, "the capture's rows carry padding"
    rows = [data[offset + y * stride:offset + (y + 1) * stride] * across for y in range(height)]
    pixels = b"".join(rows) * down
    info = struct.pack("<IiiHHIIiiII", 40, width * across, height * down, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels, width * across * height * down


class Memory(unittest.TestCase):
    # The ppocr engine's reservation per pixel (PpOcrEngine::kBytesPerPixel).
    BYTES_PER_PIXEL = 5

    def reserved(self, svc):
        metrics = svc.request("GET", "/metrics")[2].decode()
        return int(re.search(r"^readlet_ocrd_memory_reserved_bytes (\d+)$", metrics, re.M)[1])

    def cost(self, picture, pixels):
        # Its pixels at the engine's rate, and its own bytes.
        return pixels * self.BYTES_PER_PIXEL + len(picture)

    # A second picture in flight beside the first would pass the budget: it is
    # turned away at once, like a full queue; one that alone passes it, for
    # good; and the memory comes back when the first is answered.
    def test_pictures_in_flight_stay_within_the_budget(self):
        budget = 4 << 20
        big, pixels = tiled_bmp(4, 8)
        first_cost = self.cost(big, pixels)
        # The second claims just more than what the first leaves and sends
        # nothing behind its header: it is answered as soon as it comes.
        second = o.png_header_only(1000, (budget - first_cost) // self.BYTES_PER_PIXEL // 1000 + 1)
        third = o.png_header_only(6000, 2000)
        self.assertLess(first_cost, budget)
        self.assertLess(self.cost(second, 1000 * ((budget - first_cost) // self.BYTES_PER_PIXEL // 1000 + 1)), budget)
        self.assertGreater(self.cost(third, 6000 * 2000), budget)
        svc = Ocrd("--workers", "1", "--memory-budget", str(budget >> 20), "--recognition-timeout", "120")
        try:
            self.assertIn("memory-budget-mib=%d" % (budget >> 20), svc.log())
            first = []
            thread = threading.Thread(target=lambda: first.append(
                svc.request("POST", "/aidemo", o.baidu_body(big), {"Content-Type": o.FORM})))
            thread.start()
            deadline = time.monotonic() + 60
            while self.reserved(svc) == 0 and thread.is_alive() and time.monotonic() < deadline:
                time.sleep(0.005)
            self.assertEqual(self.reserved(svc), first_cost)
            status, headers, body = svc.request("POST", "/aidemo", o.baidu_body(second), {"Content-Type": o.FORM})
            self.assertEqual(status, 503, body)
            self.assertEqual(headers.get("Retry-After"), "2")
            # The worker answers this text with its own "try again" line.
            self.assertIn("请求Demo过于频繁", json.loads(body)["error_msg"])
            # Past the whole budget: 413 from the header, before any decoding.
            status, _, body = svc.request("POST", "/aidemo", o.baidu_body(third), {"Content-Type": o.FORM})
            self.assertEqual(status, 413, body)
            self.assertIn("memory", json.loads(body)["error_msg"])
            thread.join(300)
            self.assertEqual(first[0][0], 200, first[0][2])
            words = [w["words"] for w in json.loads(first[0][2])["data"]["words_result"]]
            self.assertTrue(any(o.LINES[0] in w for w in words), words)
            self.assertEqual(self.reserved(svc), 0)
            # Given back: the second now gets as far as its decoder (it has
            # no rows), and then gives its share back too.
            self.assertEqual(svc.request("POST", "/aidemo", o.baidu_body(second), {"Content-Type": o.FORM})[0], 400)
            self.assertEqual(self.reserved(svc), 0)
            metrics = svc.request("GET", "/metrics")[2].decode()
            self.assertIn('readlet_ocrd_refusals_total{reason="memory"} 1\n', metrics)
            self.assertIn('readlet_ocrd_refusals_total{reason="picture-memory"} 1\n', metrics)
            self.assertIn("readlet_ocrd_memory_budget_bytes %d\n" % budget, metrics)
        finally:
            self.assertEqual(svc.stop(), 0)


class Start(unittest.TestCase):
    def test_usage_errors(self):
        import subprocess
        for args in (["--listen", "nohost"], ["--workers", "0"], ["--max-body-mb", "x"], ["--bogus", "1"],
                     ["--listen"]):
            with self.subTest(args=args):
                r = subprocess.run([o.BINARY, *args], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"usage:", r.stderr)

    def test_an_engine_that_cannot_load_fails_the_start(self):
        import subprocess
        r = subprocess.run([o.BINARY, "--listen", "127.0.0.1:0", "--workers", "1", "--model-dir", "/nonexistent/models"],
                           capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"/nonexistent/models", r.stderr)

    # A command line or settings file written for the retired tesseract
    # engine: one line that says what to change, and no usage line after it.
    def test_settings_of_the_retired_engine_stop_the_start_with_one_line(self):
        import os
        import subprocess
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            conf = os.path.join(folder, "old.conf")
            with open(conf, "w") as f:
                f.write("workers = 1\nlang = chi_sim+eng\n")
            for args, says in ((["--engine", "tesseract"], "--engine tesseract: the tesseract engine was retired"),
                               (["--lang", "HanS"], "--lang: it named the tesseract engine's languages"),
                               (["--config", conf], conf + ":2: lang: it named")):
                with self.subTest(args=args):
                    r = subprocess.run([o.BINARY, "--listen", "127.0.0.1:0", *args], capture_output=True, timeout=60)
                    self.assertEqual(r.returncode, 2)
                    self.assertEqual(r.stdout, b"")
                    lines = r.stderr.decode().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("readlet-ocrd: " + says), lines[0])

    # ONNX Runtime, as its vendor builds it, looked up its telemetry host on
    # every start and kept a device id and a report queue in the home
    # folder: a studio's offline service must write nothing and tell no one.
    def test_the_ppocr_engine_keeps_to_itself(self):
        import os
        import tempfile
        with tempfile.TemporaryDirectory() as home:
            env = {k: v for k, v in os.environ.items() if k != "ORT_DISABLE_TELEMETRY"}
            env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"))
            svc = Ocrd("--engine", "ppocr", "--workers", "1", env=env)
            try:
                status, _, body = svc.request("POST", "/ocrapi1", o.youdao_body(o.capture("bmp")),
                                              {"Content-Type": o.FORM})
                self.assertEqual(status, 200, body)
            finally:
                self.assertEqual(svc.stop(), 0)
            self.assertEqual(os.listdir(home), [])


if __name__ == "__main__":
    unittest.main()
