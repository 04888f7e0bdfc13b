"""Readlet's Youdao OCR job (argument "3"), end to end under Wine: the real
program against a stand-in Youdao demo service on loopback, with the real
clipboard, registry and WinHTTP."""

import unittest

import varnwine as vw
from readlet_e2e import BAIDU_AGENT, ReadletCase, capture_path, settings_dir, standin_site
from varnsupport import form_picture


class ReadletYoudaoTest(ReadletCase):
    @classmethod
    def setUpClass(cls):
        cls.site, cls.host, cls.port = standin_site(vw.STANDIN_OCR_SITE)
        cls.settings = settings_dir()
        cls.capture = capture_path()

    def setUp(self):
        super().setUp()
        self.capture.unlink(missing_ok=True)

    def run_readlet(self, timeout=60):
        return super().run_readlet("3", timeout=timeout)

    def test_request_is_byte_exact_and_the_reply_is_copied_whole(self):
        capture = bytes((i * 37 + 251) % 256 for i in range(59))
        self.capture.write_bytes(capture)
        reply = '{"errorCode":"0","lines":["第一行\\n","\\u4e2d\\"x\\""]}\r\n{"second":1}\n'
        svc = self.service(vw.Reply(body=reply.encode("utf-8"), content_type="application/json",
                                    charset="utf-8", headers=[("Set-Cookie", "YD=1")]))
        self.run_readlet()
        req = svc.wait_for_requests(1)[0]
        body = "imgBase=data%3Aimage%2Fbmp%3Bbase64%2C" + form_picture(capture) + "&lang=auto&company="
        head = ("POST /ocrapi1 HTTP/1.1\r\n"
                "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                "User-Agent: %s\r\n"
                "Accept: */*\r\n"
                "Accept-Language: zh-CN,zh;q=0.8\r\n"
                "Origin: %s\r\n"
                "Referer: %s/ocrdemo\r\n"
                "X-Requested-With: XMLHttpRequest\r\n"
                "Host: %s:%d\r\n"
                "Content-Length: %d\r\n"
                "Connection: Keep-Alive\r\n\r\n") % (BAIDU_AGENT, self.site, self.site, self.host,
                                                    self.port, len(body))
        self.assertEqual(req.raw.decode("latin-1"), head + body)
        self.assertEqual(vw.clipboard_get(), reply + "\r\n")
        self.assertFalse(self.capture.exists())


if __name__ == "__main__":
    unittest.main()
