"""Readlet's fetch job end to end under Wine: an argument holding the fetch
marker is requested as a web address through the page fetcher, against a
stand-in on loopback; the clipboard and the capture stay as they were."""

import time
import unittest

import varnwine as vw
from readlet_e2e import INTERNET_SETTINGS, SENTINEL, ReadletCase, capture_path, fetch_head
from varnsupport import cache_value

HOST = "127.0.0.9"


class ReadletFetchTest(ReadletCase):
    host = HOST

    @classmethod
    def setUpClass(cls):
        cls.marker = cache_value(vw.build_dir(), "READLET_FETCH_URL_MARKER")
        cls.timeout_s = vw.STANDIN_HTTP_WAIT_SECONDS
        cls.capture = capture_path()

    def setUp(self):
        super().setUp()
        self.capture.write_bytes(b"BM capture")

    def fetch(self, address, timeout=60):
        res = vw.run("Readlet.exe", address, timeout=timeout)
        self.assertEqual(res.returncode, 0, res)
        self.assertEqual(vw.clipboard_get(), SENTINEL)
        self.assertEqual(self.capture.read_bytes(), b"BM capture")

    def test_marker_address_is_fetched_with_the_fetchers_headers(self):
        svc = self.service(vw.Reply(302, headers=[("Location", "/moved"), ("Set-Cookie", "a=1; path=/")]),
                           vw.Reply(body="<p>页面</p>".encode("utf-8"), content_type="text/html", charset="utf-8"))
        path = "/page%shtml?q=%%41" % self.marker
        address = svc.url + path
        self.fetch(address)
        first, second = svc.wait_for_requests(2)
        self.assertEqual(first.raw.decode("latin-1"), fetch_head(path, address, svc.address))
        # The redirect flag is on: the fetcher follows to the new place.
        self.assertEqual(second.target, "/moved")

    def test_failures_end_quietly(self):
        stalled = self.service(vw.Reply(action="stall"))
        closed = self.service(vw.Reply(action="close"), vw.Reply(action="close"))
        # (name, address, the service it names, requests that reach it)
        cases = [
            ("no scheme", "%s/x%sy" % (closed.address, self.marker), closed, 0),
            ("bad port", "http://%s:99999/x%sy" % (HOST, self.marker), None, 0),
            ("refused", "http://%s:%d/r%sy" % (HOST, vw.refused_port(HOST), self.marker), None, 0),
            ("connection closed", "%s/c%sy" % (closed.url, self.marker), closed, 1),
            # Gives up after the fetcher's time-outs, not at the harness's limit.
            ("stalled", "%s/s%sy" % (stalled.url, self.marker), stalled, 1),
        ]
        for name, address, svc, requests in cases:
            with self.subTest(name):
                started = time.monotonic()
                self.fetch(address, timeout=60)
                elapsed = time.monotonic() - started
                if svc is not None:
                    self.assertGreaterEqual(len(svc.requests), requests)
                    if requests == 0:
                        self.assertEqual(svc.requests, [])
                if name == "stalled":
                    self.assertGreaterEqual(elapsed, self.timeout_s)
                    self.assertLess(elapsed, self.timeout_s + 30)

    def test_registry_proxy_is_used_unless_local(self):
        self.switch_system_proxy_on()
        proxy = self.service(vw.Reply(body=b"via proxy"), host="127.0.0.8")
        direct = self.service(vw.Reply(body=b"direct"))
        address = "%s/p%sq" % (direct.url, self.marker)

        vw.reg_set(INTERNET_SETTINGS, "ProxyServer", "http=%s;https=127.0.0.8:1" % proxy.address)
        self.fetch(address)
        self.assertEqual(proxy.wait_for_requests(1)[0].raw.decode("latin-1"),
                         fetch_head(address, address, direct.address))
        self.assertEqual(direct.requests, [])

        # With its scheme in front, the address once named the proxy host "HTTP".
        proxy.push(vw.Reply(body=b"via proxy"))
        vw.reg_set(INTERNET_SETTINGS, "ProxyServer", "HTTP://%s" % proxy.address)
        self.fetch(address)
        self.assertEqual(proxy.wait_for_requests(2)[1].target, address)
        self.assertEqual(direct.requests, [])

        vw.reg_set(INTERNET_SETTINGS, "ProxyServer", "127.0.0.1:%d" % vw.refused_port("127.0.0.1"))
        self.fetch(address)
        self.assertEqual(len(direct.requests), 1)
        self.assertEqual(len(proxy.requests), 2)


if __name__ == "__main__":
    unittest.main()
