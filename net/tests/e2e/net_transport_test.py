"""The WinHTTP transport under Wine, against loopback stand-in services.

One run of httpprobe.exe sends every request of a script through one
transport (sessions are shared, as in the worker); the tests then check what
reached the stand-ins byte for byte and what the probe got back.
"""

import base64
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest
import zlib
from urllib.parse import urlsplit

import varnwine as vw
from varnwine import Reply, Service, refused_port

TEXT = "r\u00e9ponse \u4f60\u597d " * 200

UA = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36"
POST_HEADERS = [
    ("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"),
    ("User-Agent", UA),
    ("Accept", "*/*"),
    ("Accept-Language", "zh-CN,zh;q=0.8"),
    ("Accept-Encoding", "gzip,deflate"),
    ("Referer", "https://cloud.test/product/ocr/general"),
    ("X-Requested-With", "XMLHttpRequest"),
    ("Cookie", "BAIDUID=0123456789ABCDEF0123456789ABCDEF:FG=1"),
    ("Origin", ""),
]
POST_BODY = b"type=commontext&image=data%3Aimage%2Fbmp%3Bbase64%2CQk0%3D\x00\xff\r\n&image_url="
PROXY_USER, PROXY_PASSWORD = "user", "p:ss"


def raw_deflate(data):
    c = zlib.compressobj(wbits=-15)
    return c.compress(data) + c.flush()


class TlsService:
    """A TLS server with a self-signed certificate that answers 200 to
    whoever completes the handshake: only a client that skips certificate
    checks ever gets a reply."""

    def __init__(self, host, workdir):
        cert, key = os.path.join(workdir, "cert.pem"), os.path.join(workdir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=" + host, "-addext", "subjectAltName=IP:" + host,
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.sock = socket.create_server((host, 0))
        self.url = "https://%s:%d" % (host, self.sock.getsockname()[1])
        self.handshakes = 0
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            try:
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    self.handshakes += 1
                    tls.recv(65536)
                    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
            except (OSError, ssl.SSLError):
                conn.close()

    def stop(self):
        self.sock.close()


def parse_results(text):
    """One entry per "send": {"status", "headers", "body"} or {"error"}."""
    results, cur = [], {}
    for line in text.split("\n"):
        key, _, rest = line.partition(" ")
        if key == "reply":
            cur = {"status": int(rest), "headers": [], "body": b""}
        elif key == "header":
            name, _, value = rest.partition(": ")
            cur["headers"].append((name, value))
        elif key == "body-hex":
            cur["body"] = bytes.fromhex(rest)
        elif key == "error":
            cur = {"error": rest}
        elif key == "end":
            results.append(cur)
    return results


class Bench:
    """The services, the script and the probe's answers, made once."""

    def __init__(self):
        self.svc = Service("127.0.0.2", routes={
            "/form": Reply(body=b"{}", content_type="application/json",
                           headers=[("Set-Cookie", "wh=1; Path=/")]),
            "/after": Reply(body=b"plain"),
            "/gzip": Reply(body=TEXT, charset="utf-8", content_type="text/plain", encoding="gzip"),
            "/gzip-chunked": Reply(body=TEXT, encoding="gzip", chunked=True),
            "/deflate": Reply(body=TEXT, encoding="deflate"),
            "/raw-deflate": Reply(headers=[("Content-Encoding", "deflate")],
                                  body=raw_deflate(TEXT.encode())),
            "/corrupt": Reply(headers=[("Content-Encoding", "gzip")], body=b"\x1f\x8b\x08\x00garbage"),
            "/500": Reply(500, body=b"server error page",
                          headers=[("Set-Cookie", "a=1; Path=/"), ("X-Trace", "t"), ("Set-Cookie", "b=2")]),
            "/moved": Reply(302, headers=[("Location", "/target")], body=b"moved"),
            "/target": Reply(body=b"target"),
            "/stall": Reply(action="stall"),
            "/direct": Reply(body=b"direct"),
        })
        self.proxy = Service("127.0.0.3", proxy_realm="standin",
                             proxy_credentials=PROXY_USER + ":" + PROXY_PASSWORD,
                             default=Reply(body=b"via proxy"))
        self.bad_proxy = Service("127.0.0.5", proxy_realm="standin", proxy_credentials="other:secret",
                                 default=Reply(body=b"never"))
        self.tunnel = Service("127.0.0.6", default=Reply(200, reason="Connection established"))
        self.refused = refused_port("127.0.0.4")
        self.workdir = tempfile.TemporaryDirectory()
        self.tls = TlsService("127.0.0.7", self.workdir.name)

    def script(self):
        u = self.svc.url
        lines = ["request POST %s/form" % u]
        lines += ["header %s: %s" % h for h in POST_HEADERS]
        lines += ["body-hex " + POST_BODY.hex(), "send",
                  "request get %s/after" % u, "send"]
        for path in ("gzip", "gzip-chunked", "deflate", "raw-deflate", "corrupt", "500"):
            lines += ["request GET %s/%s" % (u, path), "send"]
        lines += ["redirects 0", "request GET %s/moved" % u, "send",
                  "redirects 1", "request GET %s/moved" % u, "send",
                  "request GET http://127.0.0.4:%d/x" % self.refused, "send",
                  "timeout 2000", "request GET %s/stall" % u, "send", "timeout 0",
                  "request GET not-a-url", "send",
                  "request GET %s/x" % u, "header X-Bad: a\\r\\nInjected: 1", "send",
                  "proxy 127.0.0.3 %d %s %s" % (self.proxy.port, PROXY_USER, PROXY_PASSWORD),
                  "request POST http://example.test/auth?q=1",
                  "header User-Agent: UA", "body-hex 6869", "send",
                  "proxy 127.0.0.3 %d" % self.proxy.port,
                  "request GET http://example.test/nocredentials", "send",
                  "proxy 127.0.0.5 %d %s %s" % (self.bad_proxy.port, PROXY_USER, PROXY_PASSWORD),
                  "request GET http://example.test/wrong", "send",
                  "proxy 127.0.0.6 %d" % self.tunnel.port, "timeout 2000",
                  "request GET https://example.test/secure", "send", "timeout 0",
                  "noproxy", "request GET %s/direct" % u, "send",
                  "timeout 5000", "request GET %s/" % self.tls.url, "send"]
        return "\n".join(lines) + "\n"

    def run(self):
        with tempfile.TemporaryDirectory() as tmp:
            script, result = os.path.join(tmp, "script.txt"), os.path.join(tmp, "result.txt")
            with open(script, "w", encoding="utf-8") as f:
                f.write(self.script())
            vw.run("httpprobe.exe", vw.to_windows(script), vw.to_windows(result), timeout=120, check=True)
            with open(result, encoding="utf-8") as f:
                names = ["form", "after", "gzip", "gzip-chunked", "deflate", "raw-deflate", "corrupt", "500",
                         "moved-off", "moved-on", "refused", "stall", "bad-url", "bad-header",
                         "proxy-auth", "proxy-nocred", "proxy-wrong", "tunnel", "direct", "untrusted"]
                results = parse_results(f.read())
                if len(results) != len(names):
                    raise RuntimeError("%d results for %d requests" % (len(results), len(names)))
                self.results = dict(zip(names, results))

    def start(self):
        for s in (self.svc, self.proxy, self.bad_proxy, self.tunnel):
            s.start()

    def stop(self):
        for s in (self.svc, self.proxy, self.bad_proxy, self.tunnel, self.tls):
            s.stop()
        self.workdir.cleanup()

    def at(self, service, path):
        return [r for r in service.requests if urlsplit(r.target).path == path]


B = None


class WinHttpTransportTest(unittest.TestCase):
    """One probe run for all; each test reads its part of the record."""

    @classmethod
    def setUpClass(cls):
        global B
        B = Bench()
        B.start()
        try:
            B.run()
        except BaseException:
            B.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        B.stop()

    # -- direct requests --

    def test_post_goes_out_byte_for_byte(self):
        [req] = B.at(B.svc, "/form")
        head = "POST /form HTTP/1.1\r\n"
        head += "".join("%s: %s\r\n" % h for h in POST_HEADERS)
        # What Wine's WinHTTP adds after the caller's headers.
        head += "Host: %s\r\nContent-Length: %d\r\nConnection: Keep-Alive\r\n\r\n" % (B.svc.address, len(POST_BODY))
        self.assertEqual(req.raw_head.decode("latin-1"), head)
        self.assertEqual(req.raw_body, POST_BODY)
        self.assertEqual(B.results["form"]["body"], b"{}")

    def test_verb_case_kept_and_nothing_added_unasked(self):
        # No agent of our own, and WinHTTP's session cookie jar stays out:
        # cookies belong to each client, not to the shared session.
        [req] = B.at(B.svc, "/after")
        self.assertEqual(req.raw_head.decode("latin-1"),
                         "get /after HTTP/1.1\r\nHost: %s\r\nConnection: Keep-Alive\r\n\r\n" % B.svc.address)

    def test_compressed_replies_are_decoded(self):
        for name in ("gzip", "gzip-chunked", "deflate", "raw-deflate"):
            with self.subTest(name):
                self.assertEqual(B.results[name].get("body"), TEXT.encode(), B.results[name])

    def test_corrupt_compressed_reply_is_an_error(self):
        self.assertIn("corrupt", B.results["corrupt"].get("error", ""))

    def test_error_status_keeps_body_and_headers_in_order(self):
        r = B.results["500"]
        self.assertEqual(r["status"], 500)
        self.assertEqual(r["body"], b"server error page")
        self.assertEqual(r["headers"], [("Set-Cookie", "a=1; Path=/"), ("X-Trace", "t"), ("Set-Cookie", "b=2"),
                                        ("Content-Length", "17")])

    def test_redirects_follow_the_request_flag(self):
        self.assertEqual((B.results["moved-off"]["status"], B.results["moved-off"]["body"]), (302, b"moved"))
        self.assertEqual((B.results["moved-on"]["status"], B.results["moved-on"]["body"]), (200, b"target"))

    def test_failures_are_errors_with_the_win32_code(self):
        self.assertIn("12029", B.results["refused"].get("error", ""))  # ERROR_WINHTTP_CANNOT_CONNECT
        self.assertIn("12006", B.results["bad-url"].get("error", ""))  # ERROR_WINHTTP_UNRECOGNIZED_SCHEME

    def test_stalling_server_ends_in_an_error(self):
        # Without a limit on the wait for reply headers Wine waits forever
        # and the probe never returns (the run's own time-out catches that).
        self.assertIn("error", B.results["stall"])
        self.assertEqual(len(B.at(B.svc, "/stall")), 1)

    def test_untrusted_certificate_is_an_error(self):
        # The handshake itself succeeds; only the certificate check can end
        # the request (Wine reports 12157 for its failed verification).
        self.assertGreaterEqual(B.tls.handshakes, 1)
        self.assertIn("error", B.results["untrusted"])

    def test_header_with_line_break_is_refused_unsent(self):
        self.assertIn("line break", B.results["bad-header"].get("error", ""))
        self.assertEqual(B.at(B.svc, "/x"), [])

    # -- through a proxy --

    def test_proxy_gets_absolute_form_and_the_challenge_is_answered(self):
        first, retry = B.at(B.proxy, "/auth")
        for req in (first, retry):
            url = urlsplit(req.target)
            self.assertEqual((req.method, url.scheme, url.hostname, url.query), ("POST", "http", "example.test", "q=1"))
            self.assertEqual(req.body, b"hi")
            self.assertEqual(req.header("User-Agent"), "UA")
        self.assertIsNone(first.header("Proxy-Authorization"))
        token = base64.b64encode(("%s:%s" % (PROXY_USER, PROXY_PASSWORD)).encode()).decode()
        self.assertEqual(retry.header("Proxy-Authorization"), "Basic " + token)
        self.assertEqual((B.results["proxy-auth"]["status"], B.results["proxy-auth"]["body"]), (200, b"via proxy"))

    def test_credentials_stay_with_their_session(self):
        # The same proxy without credentials must not reuse the accepted ones.
        reqs = B.at(B.proxy, "/nocredentials")
        self.assertEqual([r.header("Proxy-Authorization") for r in reqs], [None])
        self.assertEqual(B.results["proxy-nocred"]["status"], 407)

    def test_rejected_credentials_are_tried_once(self):
        reqs = B.at(B.bad_proxy, "/wrong")
        self.assertEqual([r.header("Proxy-Authorization") is not None for r in reqs], [False, True])
        self.assertEqual(B.results["proxy-wrong"]["status"], 407)

    def test_https_goes_through_a_connect_tunnel(self):
        [req] = B.tunnel.requests
        self.assertEqual((req.method, req.target), ("CONNECT", "example.test:443"))
        self.assertEqual(req.tunnel[:1], b"\x16")  # a TLS handshake record went through
        self.assertIn("error", B.results["tunnel"])

    def test_request_without_proxy_goes_direct_afterwards(self):
        [req] = B.at(B.svc, "/direct")
        self.assertEqual(req.target, "/direct")
        self.assertEqual(B.results["direct"]["body"], b"direct")
