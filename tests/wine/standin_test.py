"""The HTTP stand-in, driven by a raw socket client (no Wine needed)."""

import base64
import gzip
import json
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from standin import Reply, Service, refused_port  # noqa: E402


def read_response(sock):
    """(status line, header lines, body) of one response; body de-chunked."""
    buf = b""
    while b"\r\n\r\n" not in buf:
        data = sock.recv(65536)
        if not data:
            raise ConnectionError("closed before an answer: %r" % buf)
        buf += data
    head, _, rest = buf.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {ln.split(":", 1)[0].lower(): ln.split(":", 1)[1].strip() for ln in lines[1:]}
    if headers.get("transfer-encoding") == "chunked":
        while not rest.endswith(b"0\r\n\r\n"):
            rest += sock.recv(65536)
        body = b""
        while True:
            size_line, _, rest = rest.partition(b"\r\n")
            size = int(size_line, 16)
            if size == 0:
                break
            body, rest = body + rest[:size], rest[size + 2:]
    else:
        length = int(headers.get("content-length", 0))
        while len(rest) < length:
            rest += sock.recv(65536)
        body = rest[:length]
    return lines[0], lines[1:], body


class StandinTest(unittest.TestCase):
    def serve(self, **kw):
        svc = Service("127.0.0.2", **kw).start()
        self.addCleanup(svc.stop)
        return svc

    def connect(self, svc, timeout=5):
        s = socket.create_connection((svc.host, svc.port), timeout=timeout)
        self.addCleanup(s.close)
        return s

    def test_records_requests_byte_for_byte_on_one_connection(self):
        svc = self.serve(routes={"/a": Reply(body="one"), "/b?x=1": Reply(status=201, body="two")})
        first = (b"get /a?q=%E4%B8%AD HTTP/1.1\r\nhost: 127.0.0.2\r\nX-Zeta: 1\r\nAccept: */*\r\n"
                 b"Content-Length: 4\r\n\r\n\x00\x01\r\n")
        second = (b"POST /b?x=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                  b"3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n")
        s = self.connect(svc)
        s.sendall(first)
        self.assertEqual(read_response(s)[2], b"one")
        s.sendall(second)
        status, _, body = read_response(s)
        self.assertEqual((status, body), ("HTTP/1.1 201 Created", b"two"))
        a, b = svc.wait_for_requests(2)
        self.assertEqual(a.raw, first)
        self.assertEqual((a.method, a.path, a.query), ("get", "/a", "q=%E4%B8%AD"))
        self.assertEqual(a.header_lines, ["host: 127.0.0.2", "X-Zeta: 1", "Accept: */*", "Content-Length: 4"])
        self.assertEqual(a.body, b"\x00\x01\r\n")
        self.assertEqual(b.raw, second)
        self.assertEqual(b.body, b"abcde")
        self.assertEqual(a.connection, b.connection)

    def test_reply_forms(self):
        text = "中文 reply"
        cases = [
            ("gzip", Reply(body=text, charset="gbk", content_type="text/plain", encoding="gzip"),
             lambda body: gzip.decompress(body).decode("gbk"), "text/plain; charset=gbk"),
            ("deflate", Reply(body=text, content_type="application/json", encoding="deflate"),
             lambda body: zlib.decompress(body).decode("utf-8"), "application/json"),
            ("chunked", Reply(body=text * 300, chunked=True),
             lambda body: body.decode("utf-8")[:len(text)], None),
        ]
        for name, reply, decode, content_type in cases:
            with self.subTest(name):
                svc = self.serve(queue=[reply])
                s = self.connect(svc)
                s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
                _, headers, body = read_response(s)
                self.assertEqual(decode(body), text)
                if content_type:
                    self.assertIn("Content-Type: " + content_type, headers)
                if reply.encoding:
                    self.assertIn("Content-Encoding: " + reply.encoding, headers)

    def test_header_order_and_queue_before_routes(self):
        svc = self.serve(routes={"/": Reply(body="route")},
                         queue=[Reply(status=302, headers=[("Location", "/x"), ("Set-Cookie", "a=1"),
                                                           ("set-cookie", "b=2")])])
        s = self.connect(svc)
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        status, headers, _ = read_response(s)
        self.assertEqual(status, "HTTP/1.1 302 Found")
        self.assertEqual(headers[:3], ["Location: /x", "Set-Cookie: a=1", "set-cookie: b=2"])
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        self.assertEqual(read_response(s)[2], b"route")

    def test_failure_actions(self):
        # "close": the connection ends with no answer at all.
        svc = self.serve(queue=[Reply(action="close")])
        s = self.connect(svc)
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        self.assertEqual(s.recv(100), b"")
        # "stall": nothing comes back until the client gives up.
        svc = self.serve(queue=[Reply(action="stall")])
        s = self.connect(svc, timeout=0.5)
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        with self.assertRaises(socket.timeout):
            s.recv(100)
        # delay: the answer comes, late.
        svc = self.serve(queue=[Reply(body="late", delay=0.4)])
        s = self.connect(svc)
        began = time.monotonic()
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        self.assertEqual(read_response(s)[2], b"late")
        self.assertGreaterEqual(time.monotonic() - began, 0.4)
        # A refused port refuses.
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.2", refused_port("127.0.0.2")), timeout=2)

    def test_proxy_challenges_then_records_credentials(self):
        svc = self.serve(proxy_realm="harness", proxy_credentials="u:p",
                         routes={"/page": Reply(body="via proxy")})
        s = self.connect(svc)
        s.sendall(b"GET http://example.test/page HTTP/1.1\r\nHost: example.test\r\n\r\n")
        status, headers, _ = read_response(s)
        self.assertEqual(status, "HTTP/1.1 407 Proxy Authentication Required")
        self.assertIn('Proxy-Authenticate: Basic realm="harness"', headers)
        token = base64.b64encode(b"u:p").decode()
        s.sendall(("GET http://example.test/page HTTP/1.1\r\nHost: example.test\r\n"
                   "Proxy-Authorization: Basic %s\r\n\r\n" % token).encode())
        self.assertEqual(read_response(s)[2], b"via proxy")
        first, retry = svc.wait_for_requests(2)
        self.assertEqual((first.target, first.path), ("http://example.test/page", "/page"))
        self.assertEqual(retry.header("proxy-authorization"), "Basic " + token)

    def test_connect_tunnel_is_recorded(self):
        svc = self.serve(queue=[Reply(200, "Connection established")])
        s = self.connect(svc)
        s.sendall(b"CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n")
        self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 200 Connection established"))
        s.sendall(b"\x16\x03\x01hello")
        s.close()
        req = svc.wait_for_requests(1)[0]
        self.assertEqual(req.target, "example.test:443")
        for _ in range(50):
            if req.tunnel:
                break
            time.sleep(0.05)
        self.assertEqual(req.tunnel, b"\x16\x03\x01hello")

    def test_command_line_service_records_to_folder(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = Path(tmp, "script.json")
            script.write_text(json.dumps({"routes": {"/s": {"status": 200, "body": "scripted",
                                                            "encoding": "gzip"}}}))
            ready = Path(tmp, "ready")
            proc = subprocess.Popen([sys.executable, str(Path(__file__).with_name("standin.py")),
                                     "--listen", "127.0.0.3:0", "--script", str(script),
                                     "--record-dir", str(Path(tmp, "rec")), "--ready-file", str(ready)],
                                    stdout=subprocess.DEVNULL)
            try:
                for _ in range(100):
                    if ready.exists():
                        break
                    time.sleep(0.05)
                host, port = ready.read_text().strip().split(":")
                s = socket.create_connection((host, int(port)), timeout=5)
                sent = b"get /s HTTP/1.1\r\nB: 2\r\nA: 1\r\n\r\n"
                s.sendall(sent)
                self.assertEqual(gzip.decompress(read_response(s)[2]), b"scripted")
                s.close()
                self.assertEqual(Path(tmp, "rec", "000.raw").read_bytes(), sent)
                rec = json.loads(Path(tmp, "rec", "000.json").read_text())
                self.assertEqual((rec["method"], rec["header_lines"]), ("get", ["B: 2", "A: 1"]))
            finally:
                proc.terminate()
                self.assertEqual(proc.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
