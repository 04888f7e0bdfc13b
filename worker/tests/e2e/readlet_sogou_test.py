"""Readlet's Sogou OCR job (argument "1"), end to end under Wine: the real
program against a stand-in Sogou picture site on loopback that sets a cookie
on the upload, with the real clipboard, registry, message boxes and WinHTTP."""

import datetime
import re
import unittest

import varnwine as vw
from readlet_e2e import INTERNET_SETTINGS, SENTINEL, ReadletCase, capture_path, settings_dir, standin_site

USER_AGENT = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; WOW64; Trident/6.0; BIDUBrowser 8.7)"
UPLOAD = "/pic/upload_pic.jsp"
OCR = "/pic/ocr/ocrOnline.jsp"
COOKIE = "SNUID=5A7E0D2C41B; path=/; HttpOnly"
PICTURE = "http://img.stand-in/app/a/100520146/A%41B?x=1&y=2"


def text_reply(text, status=200, **kw):
    kw.setdefault("content_type", "text/plain")
    return vw.Reply(status, body=text.encode("utf-8") if isinstance(text, str) else text, **kw)


def ocr_reply(*pieces, **kw):
    body = '{"success":1,"result":[%s]}' % ",".join(
        '{"content":"%s","frame":["0,0","9,0"]}' % p for p in pieces)
    return text_reply(body, content_type="application/json", **kw)


class ReadletSogouTest(ReadletCase):
    @classmethod
    def setUpClass(cls):
        cls.site, cls.host, cls.port = standin_site(vw.STANDIN_OCR_SITE)
        cls.settings = settings_dir()
        cls.capture = capture_path()

    def setUp(self):
        super().setUp()
        self.capture.unlink(missing_ok=True)

    def site_standin(self, upload, ocr=None, host=None, port=None):
        """The picture site: the upload sets a cookie, the OCR page answers."""
        routes = {UPLOAD: upload}
        if ocr is not None:
            routes[OCR] = ocr
        return self.service(host=host, port=port, routes=routes)

    def run_readlet(self, timeout=60):
        return super().run_readlet("1", timeout=timeout)

    def boundary_time(self, boundary):
        m = re.fullmatch(r"-{8}(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(\d{3})", boundary)
        self.assertIsNotNone(m, boundary)
        mo, d, y, h, mi, s, ms = (int(x) for x in m.groups())
        return datetime.datetime(2000 + y, mo, d, h, mi, s, ms * 1000)

    def test_two_requests_are_byte_exact_and_the_cookie_comes_back(self):
        capture = b"BM\x00\r\n--\xff" + bytes(range(256))
        self.capture.write_bytes(capture)
        upload = text_reply(PICTURE, headers=[("Set-Cookie", COOKIE)], charset="UTF-8")
        svc = self.site_standin(upload, ocr_reply("第一行\\n", "b\\u4e2d\\n"))
        started = datetime.datetime.now()
        self.run_readlet()
        ended = datetime.datetime.now()
        first, second = svc.wait_for_requests(2)

        content_type = first.header("Content-Type")
        boundary = content_type.partition("boundary=")[2]
        when = self.boundary_time(boundary)
        slack = datetime.timedelta(seconds=2)
        self.assertTrue(started - slack <= when <= ended + slack, (started, when, ended))
        body = (b"--" + boundary.encode() + b"\r\n"
                b'Content-Disposition: form-data; name="pic"; filename="test.bmp"\r\n'
                b"Content-Type: image/bmp\r\n"
                b"Content-Transfer-Encoding: binary\r\n"
                b"\r\n" + capture + b"\r\n--" + boundary.encode() + b"--\r\n")
        head = ("POST %s HTTP/1.1\r\n"
                "User-Agent: %s\r\n"
                "Accept: */*\r\n"
                "Accept-Encoding: gzip, deflate\r\n"
                "Content-Type: multipart/form-data; boundary=%s\r\n"
                "Referer: %s/resource/pic/shitu_intro/index.html\r\n"
                "Origin: %s\r\n"
                "Host: %s:%d\r\n"
                "Content-Length: %d\r\n"
                "Connection: Keep-Alive\r\n\r\n") % (UPLOAD, USER_AGENT, boundary, self.site, self.site,
                                                    self.host, self.port, len(body))
        self.assertEqual(first.raw, head.encode("latin-1") + body)

        # The emptied Origin goes out with an empty value.
        head = ("GET %s?query=%s HTTP/1.1\r\n"
                "User-Agent: %s\r\n"
                "Accept: application/json\r\n"
                "Accept-Encoding: gzip, deflate\r\n"
                "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                "Referer: %s/resource/pic/shitu_intro/word_1.html?keyword=%s\r\n"
                "Origin: \r\n"
                "X-Requested-With: XMLHttpRequest\r\n"
                "Cookie: SNUID=5A7E0D2C41B\r\n"
                "Host: %s:%d\r\n"
                "Connection: Keep-Alive\r\n\r\n") % (OCR, PICTURE, USER_AGENT, self.site, PICTURE,
                                                    self.host, self.port)
        self.assertEqual(second.raw.decode("latin-1"), head)
        self.assertEqual(vw.clipboard_get(), "第一行\r\nb\\u4e2d\r\n\r\n")
        self.assertFalse(self.capture.exists())

    def test_site_failure_asks_for_a_new_capture_and_waits_for_the_user(self):
        self.capture.write_bytes(b"BM")
        svc = self.site_standin(text_reply('{"success":0}'), ocr_reply("never asked"))
        with vw.start("Readlet.exe", "1") as prog:
            box = vw.message_box("提示", timeout=30)
            self.assertIsNotNone(box, "no notice")
            self.assertEqual(box["text"], "请重新截图！")
            self.assertEqual([b["text"].replace("&", "") for b in box["buttons"]], ["OK"])
            # A quit already queued would have ended the box at once: it is
            # still there on a second look.
            self.assertIsNotNone(vw.message_box("提示", timeout=0), "the notice must wait for the user")
            self.assertTrue(prog.running, "the notice must wait for the user")
            self.assertTrue(self.capture.exists(), "the capture goes only after the notice")
            vw.answer_message_box("ok", caption="提示")
            self.assertEqual(prog.wait(30).returncode, 0)
        self.assertEqual([r.path for r in svc.requests], [UPLOAD])
        self.assertEqual(vw.clipboard_get(), SENTINEL)
        self.assertFalse(self.capture.exists())

    def test_system_proxy_carries_both_requests(self):
        proxy = self.site_standin(text_reply(PICTURE, headers=[("Set-Cookie", COOKIE)]), ocr_reply("via proxy"),
                                  host="127.0.0.8", port=0)
        direct = self.site_standin(text_reply(PICTURE), ocr_reply("direct"))
        self.switch_system_proxy_on()
        vw.reg_set(INTERNET_SETTINGS, "ProxyServer", "127.0.0.8:%d" % proxy.port)
        self.capture.write_bytes(b"BM")
        self.run_readlet()
        self.assertEqual(vw.clipboard_get(), "via proxy\r\n")
        self.assertEqual(direct.requests, [])
        self.assertEqual([r.target for r in proxy.requests],
                         [self.site + UPLOAD, "%s%s?query=%s" % (self.site, OCR, PICTURE)])
        self.assertEqual(proxy.requests[1].header("Cookie"), "SNUID=5A7E0D2C41B")

    def test_capture_held_open_shows_the_error_and_keeps_the_window(self):
        self.capture.write_bytes(b"BM")
        svc = self.site_standin(text_reply(PICTURE), ocr_reply("x"))
        with vw.hold_file(self.capture):
            box = self.run_into_error_box("1")
        self.assertIn("test.bmp", box["text"])
        self.assertTrue(self.capture.exists())
        self.assertEqual(svc.requests, [])
        self.assertEqual(vw.clipboard_get(), SENTINEL)


if __name__ == "__main__":
    unittest.main()
