"""Readlet's capture hand-off and Baidu OCR job, end to end under Wine:
the real program against a stand-in Baidu service on loopback, with the
real clipboard, registry, message boxes and WinHTTP."""

import base64
import hashlib
import json
import time
import unittest

import varnwine as vw
from readlet_e2e import (INTERNET_SETTINGS, SENTINEL, ReadletCase, baidu_head, capture_path,
                         settings_dir, standin_site)
from varnsupport import form_picture


def words_reply(*words, **kw):
    body = json.dumps({"log_id": 1, "data": {"words_result_num": len(words),
                                             "words_result": [{"words": w} for w in words]}},
                      ensure_ascii=False)
    return vw.Reply(body=body.encode("utf-8"), content_type="application/json", charset="utf-8", **kw)


class ReadletBaiduTest(ReadletCase):
    @classmethod
    def setUpClass(cls):
        cls.site, cls.host, cls.port = standin_site(vw.STANDIN_OCR_SITE)
        cls.settings = settings_dir()
        cls.capture = capture_path()

    def setUp(self):
        super().setUp()
        if self.capture.is_dir():
            self.capture.rmdir()
        self.capture.unlink(missing_ok=True)

    def session_cookie(self):
        """The cookie of the prefix's current date, as Windows formats it."""
        date = vw.run("cmd", "/c", "echo %DATE%").text.strip()
        return "BAIDUID=%s:FG=1" % hashlib.md5(date.encode("ascii")).hexdigest().upper()

    def test_capture_is_recognised_and_the_request_is_byte_exact(self):
        # 57 bytes make exactly one full Base64 line, which still ends in CR LF.
        capture = bytes((i * 37 + 251) % 256 for i in range(57))
        self.capture.write_bytes(capture)
        svc = self.service(words_reply("第一行", "line 2"))
        cookies = {self.session_cookie()}
        started = time.monotonic()
        self.run_readlet("0")
        # The watchdog is armed, but the quit the dispatch requested ends the
        # program long before its 30th tick.
        self.assertLess(time.monotonic() - started, 25)
        # The date may turn while the program runs.
        cookies.add(self.session_cookie())
        req = svc.wait_for_requests(1)[0]
        body = ("type=commontext&image=data%3Aimage%2Fbmp%3Bbase64%2C" + form_picture(capture) +
                "&image_url=").encode("ascii")
        self.assertTrue(body.endswith(b"%0D%0A&image_url="))
        self.assertIn(req.header("Cookie"), cookies)
        head = baidu_head("/aidemo", self.site, "%s:%d" % (self.host, self.port), len(body),
                          cookie=req.header("Cookie"))
        self.assertEqual(req.raw.decode("latin-1"), head + body.decode("ascii"))
        self.assertEqual(vw.clipboard_get(), "第一行\r\nline 2\r\n")
        self.assertFalse(self.capture.exists())

    def test_no_argument_is_mode_zero(self):
        self.capture.write_bytes(b"BM")
        svc = self.service(words_reply("ab"))
        self.run_readlet()
        self.assertEqual(len(svc.requests), 1)
        self.assertEqual(vw.clipboard_get(), "ab\r\n")

    # The reply cases themselves are unit tests; what only Windows shows is a
    # large compressed body read through WinHTTP onto the real clipboard.
    def test_huge_compressed_reply_reaches_the_clipboard(self):
        huge = ["%06d %s" % (i, "字" * 60) for i in range(40000)]
        self.capture.write_bytes(b"BM\x00\x01")
        svc = self.service(words_reply(*huge, encoding="gzip"))
        self.run_readlet("0", timeout=120)
        self.assertEqual(len(svc.requests), 1)
        self.assertEqual(vw.clipboard_get(), "\r\n".join(huge) + "\r\n")
        self.assertFalse(self.capture.exists())

    def test_service_that_never_answers_keeps_the_clipboard(self):
        self.service(vw.Reply(action="stall"))
        self.capture.write_bytes(b"BM")
        self.run_readlet("0", timeout=90)
        self.assertEqual(vw.clipboard_get(), SENTINEL)
        self.assertFalse(self.capture.exists())

    def test_folder_named_like_the_capture_changes_nothing(self):
        svc = self.service(words_reply("x"))
        self.capture.mkdir()
        self.run_readlet("0")
        self.assertEqual(svc.requests, [])
        self.assertEqual(vw.clipboard_get(), SENTINEL)
        self.assertTrue(self.capture.is_dir())

    def test_capture_held_open_shows_the_error_and_keeps_the_window(self):
        self.capture.write_bytes(b"BM")
        svc = self.service(words_reply("x"))
        with vw.hold_file(self.capture):
            box = self.run_into_error_box("0")
        self.assertIn("test.bmp", box["text"])
        self.assertTrue(self.capture.exists())
        self.assertEqual(svc.requests, [])
        self.assertEqual(vw.clipboard_get(), SENTINEL)

    def test_system_proxy_with_credentials_is_used(self):
        proxy_host = "127.0.0.8"
        proxy = self.service(words_reply("via proxy"), host=proxy_host, port=0, proxy_realm="varn",
                             proxy_credentials="designer:p@ss")
        direct = self.service(words_reply("direct"))
        self.switch_system_proxy_on()
        vw.reg_set(INTERNET_SETTINGS, "ProxyServer", "http=designer:p%%40ss@%s:%d;https=x:1" % (proxy_host, proxy.port))
        self.capture.write_bytes(b"BM")
        self.run_readlet("0")
        self.assertEqual(vw.clipboard_get(), "via proxy\r\n")
        self.assertEqual(direct.requests, [])
        retried = proxy.requests[-1]
        self.assertEqual(retried.target, "%s/aidemo" % self.site)
        self.assertEqual(retried.header("Proxy-Authorization"),
                         "Basic " + base64.b64encode(b"designer:p@ss").decode("ascii"))

    # A per-protocol list whose http entry is not first stopped every job with "Invalid URL: bad host".
    def test_http_entry_in_the_middle_of_a_protocol_list_is_used(self):
        proxy = self.service(words_reply("via proxy"), host="127.0.0.8", port=0)
        direct = self.service(words_reply("direct"))
        self.switch_system_proxy_on()
        vw.reg_set(INTERNET_SETTINGS, "ProxyServer", "ftp=10.0.0.3:21;HTTP=%s;socks=10.0.0.4:1080" % proxy.address)
        self.capture.write_bytes(b"BM")
        self.run_readlet("0")
        self.assertEqual(vw.clipboard_get(), "via proxy\r\n")
        self.assertEqual(direct.requests, [])
        self.assertEqual([r.target for r in proxy.requests], ["%s/aidemo" % self.site])

    # An address with its scheme, as people type it and policies set it, named the proxy host "http" on
    # port 443: every job failed without a word.
    def test_proxy_address_with_its_scheme_is_used(self):
        proxy = self.service(host="127.0.0.8", port=0)
        direct = self.service(words_reply("direct"))
        self.switch_system_proxy_on()
        for value in ("http://%s", "HTTP://%s", "http=http://%s;https=https://10.0.0.2:82"):
            with self.subTest(value):
                vw.clipboard_set(SENTINEL)
                proxy.push(words_reply("via proxy"))
                sent = len(proxy.requests)
                vw.reg_set(INTERNET_SETTINGS, "ProxyServer", value % proxy.address)
                self.capture.write_bytes(b"BM")
                # An error box would hold the program open past run_readlet's wait.
                self.run_readlet("0")
                self.assertEqual(vw.clipboard_get(), "via proxy\r\n")
                self.assertEqual([r.target for r in proxy.requests[sent:]], ["%s/aidemo" % self.site])
                self.assertEqual(direct.requests, [])

    # A list without an http entry means no proxy: the job goes direct, with no error box.
    def test_protocol_list_without_http_entry_goes_direct(self):
        self.switch_system_proxy_on()
        vw.reg_set(INTERNET_SETTINGS, "ProxyServer", "https=10.0.0.2:82;ftp=10.0.0.3:21")
        svc = self.service(words_reply("direct"))
        self.capture.write_bytes(b"BM")
        self.run_readlet("0")
        self.assertEqual(len(svc.requests), 1)
        self.assertEqual(vw.clipboard_get(), "direct\r\n")


if __name__ == "__main__":
    unittest.main()
