"""Two readlet-ocrd instances behind Debian's HAProxy, configured by the
shipped ocrd/deploy/haproxy.cfg: every protocol through the balancer, then one
instance stopped."""
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import ocrd_service as o
from varnsupport import Ocrd, request

CONFIG = Path(__file__).resolve().parents[1] / "deploy" / "haproxy.cfg"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def balancer_config(port, a, b):
    """The shipped file from "defaults" on, on loopback ports of this test:
    the global section only names the packaged daemon's user and chroot."""
    text = CONFIG.read_text()
    text = text[text.index("\ndefaults"):]
    for old, new in (("127.0.0.1:18600", f"127.0.0.1:{port}"), ("127.0.0.1:18611", a), ("127.0.0.1:18612", b)):
        assert old in text, old
        text = text.replace(old, new)
    return "global\n    maxconn 200\n" + text


@unittest.skipUnless(shutil.which("haproxy"), "HAProxy is not installed (scripts/setup installs it)")
class Balancer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.a = Ocrd("--workers", "1", "--instance", "a")
        cls.b = Ocrd("--workers", "1", "--instance", "b")
        cls.dir = tempfile.TemporaryDirectory()
        cfg = Path(cls.dir.name) / "haproxy.cfg"
        cls.port = free_port()
        cfg.write_text(balancer_config(cls.port, cls.a.host, cls.b.host))
        check = subprocess.run(["haproxy", "-c", "-q", "-f", str(cfg)], capture_output=True, text=True)
        assert check.returncode == 0, check.stderr
        cls.proxy = subprocess.Popen(["haproxy", "-db", "-f", str(cfg)], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                if cls.request("GET", "/healthz")[0] == 200:
                    break
            except OSError:
                pass
            assert time.monotonic() < deadline, "HAProxy did not come up"
            time.sleep(0.1)
        cls.picture = o.capture("bmp")

    @classmethod
    def tearDownClass(cls):
        cls.proxy.terminate()
        cls.proxy.wait(30)
        for svc in (cls.a, cls.b):
            if svc.proc.poll() is None:
                svc.stop()
        cls.dir.cleanup()

    @classmethod
    def request(cls, method, path, body=None, headers=None):
        return request(cls.port, method, path, body, headers)[::2]

    def baidu(self):
        status, body = self.request("POST", "/aidemo", o.baidu_body(self.picture), {"Content-Type": o.FORM})
        self.assertEqual(status, 200, body)
        self.assertIn(o.LINES[0].encode(), body)

    def youdao(self):
        status, body = self.request("POST", "/ocrapi1", o.youdao_body(self.picture), {"Content-Type": o.FORM})
        self.assertEqual(status, 200, body)
        self.assertEqual(body.decode(), "\r\n".join(o.LINES))

    def upload(self):
        status, address = self.request("POST", "/pic/upload_pic.jsp", o.sogou_body(self.picture),
                                       o.multipart_headers())
        self.assertEqual(status, 200, address)
        # The balancer's address, as the worker asked it, with the name of
        # the instance that holds the picture.
        self.assertRegex(address.decode(), rf"^http://127\.0\.0\.1:{self.port}/pic/img/[ab]/[0-9a-f]{{32}}$")
        return address.decode()

    def look_up(self, address):
        return self.request("GET", "/pic/ocr/ocrOnline.jsp?query=" + address)

    def served(self, svc, mode):
        """Recognitions of one mode that an instance answered, by its metrics."""
        _, _, text = svc.request("GET", "/metrics")
        m = re.search(rf'^readlet_ocrd_requests_total{{mode="{mode}",status="200"}} (\d+)$', text.decode(), re.M)
        return int(m.group(1)) if m else 0

    def test_1_every_protocol_on_both_instances(self):
        addresses = []
        for _ in range(4):
            self.baidu()
            self.youdao()
            addresses.append(self.upload())
        names = {a.split("/pic/img/")[1][0] for a in addresses}
        self.assertEqual(names, {"a", "b"}, addresses)
        for address in addresses:
            status, body = self.look_up(address)
            self.assertEqual(status, 200, body)
            self.assertIn(o.LINES[0], body.decode())
        for svc in (self.a, self.b):
            for mode in ("0", "1", "3"):
                self.assertGreater(self.served(svc, mode), 0, (svc.host, mode))
        # Each instance's figures are its own; the balancer does not pass them off as the whole.
        self.assertEqual(self.request("GET", "/metrics")[0], 404)

    def test_2_one_instance_stopped(self):
        held_by_b = None
        while held_by_b is None:
            address = self.upload()
            if "/pic/img/b/" in address:
                held_by_b = address
        self.assertEqual(self.b.stop(), 0)
        # Before and after the balancer's check has noticed: the other
        # instance serves every mode, and b's picture is a clean retry.
        for _ in range(2):
            for _ in range(3):
                self.baidu()
                self.youdao()
            status, body = self.look_up(held_by_b)
            self.assertEqual(status, 503)
            self.assertEqual(body, o.RETRY_NOTICE)
            address = self.upload()
            self.assertIn("/pic/img/a/", address)
            self.assertEqual(self.look_up(address)[0], 200)
            time.sleep(5)  # past "inter 2s fall 2"


if __name__ == "__main__":
    unittest.main()
