"""What an operator sees of the real binary: the settings file, the log
lines and GET /metrics."""
import json
import re
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import ocrd_service as o
from varnsupport import Ocrd


def settings(text):
    f = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
    f.write(text)
    f.close()
    return f.name


class SettingsFile(unittest.TestCase):
    def test_a_bad_line_stops_the_start_with_its_place_and_reason(self):
        path = settings("# studio\nworkers = 2\nlisten = 0.0.0.0\n")
        try:
            r = subprocess.run([o.BINARY, "--config", path], capture_output=True, timeout=60)
        finally:
            Path(path).unlink()
        self.assertEqual(r.returncode, 2)
        self.assertIn(f"readlet-ocrd: {path}:3: listen expects HOST:PORT".encode(), r.stderr)
        self.assertEqual(r.stdout, b"")

    def test_help_lists_every_option(self):
        r = subprocess.run([o.BINARY, "--help"], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0)
        for option in ("--config", "--listen", "--instance", "--log-format", "--metrics", "--max-per-client"):
            self.assertIn(f"  {option} ".encode(), r.stdout)


class LogAndMetrics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The file asks for JSON lines and an instance name; the command
        # line's --listen (Ocrd) and --workers win over the file's.
        cls.conf = settings("listen = 127.0.0.1:1\nworkers = 3\ninstance = ocr-a\nlog-format = json\n")
        cls.svc = Ocrd("--config", cls.conf, "--workers", "1")
        picture = o.capture("bmp")
        cls.upload = cls.svc.request("POST", "/pic/upload_pic.jsp", o.sogou_body(picture), o.multipart_headers())
        cls.address = cls.upload[2].decode()
        cls.lookup = cls.svc.request("GET", "/pic/ocr/ocrOnline.jsp?query=" + cls.address)
        cls.unnamed = cls.svc.request("GET", "/pic/ocr/ocrOnline.jsp?query=" + cls.address.replace("/ocr-a/", "/"))
        cls.refused = cls.svc.request("POST", "/aidemo", b"image=x", {"Content-Type": "text/plain"})
        # A request is counted and logged once its answer is written, which
        # can be just after the client has it: so the next request's line
        # may come first, and the counts are awaited, never assumed. A
        # worker is free again just after it has handed its answer over.
        counted = (b'requests_total{mode="1",status="200"} 2', b'requests_total{mode="1",status="404"} 1',
                   b'requests_total{mode="0",status="415"} 1', b"\nreadlet_ocrd_workers_busy 0\n")
        for _ in range(50):
            cls.metrics = cls.svc.request("GET", "/metrics")
            if all(c in cls.metrics[2] for c in counted):
                break
            time.sleep(0.1)
        cls.svc.stop()
        cls.lines = [json.loads(line) for line in cls.svc.log().splitlines()]
        Path(cls.conf).unlink()

    def test_the_instance_name_is_in_the_stored_pictures_address(self):
        self.assertRegex(self.address, rf"^http://{self.svc.host}/pic/img/ocr-a/[0-9a-f]{{32}}$")
        self.assertEqual(self.lookup[0], 200)
        self.assertIn(o.LINES[0], self.lookup[2].decode())
        # Without the name the address is not this instance's.
        self.assertEqual(self.unnamed[0], 404)

    def test_one_json_line_per_request_and_no_secret(self):
        events = [line["event"] for line in self.lines]
        self.assertEqual(events, ["start"] + ["access"] * (len(events) - 2) + ["stop"])
        start = self.lines[0]
        self.assertEqual((start["workers"], start["instance"]), (1, "ocr-a"))
        access = [a for a in self.lines[1:-1] if a["path"] != "/metrics"]
        self.assertCountEqual([(a["method"], a["path"], a["mode"], a["status"]) for a in access], [
            ("POST", "/pic/upload_pic.jsp", "1", 200), ("GET", "/pic/ocr/ocrOnline.jsp", "1", 200),
            ("GET", "/pic/ocr/ocrOnline.jsp", "1", 404), ("POST", "/aidemo", "0", 415)])
        self.assertIn(("GET", "/metrics", "none", 200),
                      [(a["method"], a["path"], a["mode"], a["status"]) for a in self.lines[1:-1]])
        upload = next(a for a in access if a["method"] == "POST" and a["mode"] == "1")
        lookup = next(a for a in access if a["method"] == "GET" and a["status"] == 200)
        refused = next(a for a in access if a["status"] == 415)
        self.assertEqual(lookup["client"], "127.0.0.1")
        self.assertGreater(lookup["recognition_ms"], 0)
        self.assertGreaterEqual(lookup["total_ms"], lookup["recognition_ms"])
        self.assertNotIn("recognition_ms", upload)
        self.assertGreater(upload["bytes_in"], len(o.capture("bmp")))
        self.assertEqual(upload["bytes_out"], len(self.address))
        self.assertEqual((refused["refusal"], refused["reason"]), ("media-type", "a URL-encoded form is expected"))
        self.assertRegex(start["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        log = self.svc.log()
        picture_id = self.address.rsplit("/", 1)[1]
        self.assertNotIn(picture_id, log)
        self.assertNotIn(o.LINES[0], log)

    def test_metrics_read_back(self):
        status, headers, body = self.metrics
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
        samples = {}
        for line in body.decode().splitlines():
            if line.startswith("#"):
                continue
            m = re.fullmatch(r'([a-z_]+)(\{[^}]*\})? ([0-9.e+-]+)', line)
            self.assertIsNotNone(m, line)
            samples[m.group(1) + (m.group(2) or "")] = float(m.group(3))
        self.assertEqual(samples['readlet_ocrd_requests_total{mode="1",status="200"}'], 2)
        self.assertEqual(samples['readlet_ocrd_requests_total{mode="1",status="404"}'], 1)
        self.assertEqual(samples['readlet_ocrd_requests_total{mode="0",status="415"}'], 1)
        self.assertEqual(samples['readlet_ocrd_refusals_total{reason="media-type"}'], 1)
        self.assertEqual(samples['readlet_ocrd_refusals_total{reason="bad-input"}'], 1)
        self.assertEqual(samples['readlet_ocrd_recognition_duration_seconds_count{mode="1"}'], 1)
        self.assertEqual(samples["readlet_ocrd_stored_pictures"], 1)
        self.assertEqual(samples["readlet_ocrd_stored_picture_bytes"], len(o.capture("bmp")))
        self.assertEqual(samples["readlet_ocrd_workers"], 1)
        self.assertEqual(samples["readlet_ocrd_workers_busy"], 0)
        self.assertEqual(samples["readlet_ocrd_queue_length"], 0)


class MetricsOff(unittest.TestCase):
    def test_metrics_can_be_switched_off(self):
        svc = Ocrd("--workers", "1", "--metrics", "off")
        try:
            self.assertEqual(svc.request("GET", "/metrics")[0], 404)
            self.assertEqual(svc.request("GET", "/healthz")[0], 200)
        finally:
            self.assertEqual(svc.stop(), 0)
        self.assertIn(" event=access client=127.0.0.1 method=GET path=/metrics mode=none status=404 ", svc.log())


if __name__ == "__main__":
    unittest.main()
