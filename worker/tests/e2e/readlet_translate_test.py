"""Readlet's translation job end to end under Wine: the real program against
stand-ins of the Baidu translation and Google Translate endpoints, with the
real clipboard, registry and WinHTTP."""

import json
import unittest
from urllib.parse import urlsplit

import varnwine as vw
from readlet_e2e import ReadletCase, baidu_head, fetch_head
from varnsupport import cache_value


def json_reply(obj_or_text, **kw):
    text = obj_or_text if isinstance(obj_or_text, str) else json.dumps(obj_or_text, ensure_ascii=False)
    kw.setdefault("content_type", "application/json")
    return vw.Reply(body=text.encode("utf-8"), **kw)


def sentence(*dst, **kw):
    return json_reply({"from": "zh", "to": "en", "domain": "all", "type": 2,
                       "data": [{"dst": d, "prefixWrap": 0, "src": "x"} for d in dst]}, **kw)


class ReadletTranslateTest(ReadletCase):
    @classmethod
    def setUpClass(cls):
        cls.baidu = urlsplit(vw.STANDIN_BAIDU_TRANSLATE_SITE)
        cls.google = urlsplit(vw.STANDIN_GOOGLE_TRANSLATE_SITE)
        # The Referer keeps naming the build's Baidu cloud site.
        cls.cloud = cache_value(vw.build_dir(), "READLET_BAIDU_CLOUD_SITE")

    def service(self, site, *replies, **kw):
        return super().service(*replies, host=site.hostname, port=site.port, **kw)

    def translate(self, text, timeout=60):
        res = vw.run("Readlet.exe", text, timeout=timeout)
        self.assertEqual(res.returncode, 0, res)
        return vw.clipboard_get()

    def google_head(self, query, host):
        return fetch_head("/translate_a/single?client=gtx&sl=zh-CN&tl=en&dt=t&q=%s" % query,
                          "http://%s/" % self.google.netloc, host)

    def test_sentence_request_is_byte_exact(self):
        baidu = self.service(self.baidu, sentence("Hello", "world", encoding="gzip"))
        google = self.service(self.google)
        # The space goes as "+", the slash as "%2F"; "%41" stays for the service to read as "A".
        self.assertEqual(self.translate("你好 世界/%41"), "Hello\r\nworld\r\n")
        body = "from=zh&to=en&query=%E4%BD%A0%E5%A5%BD+%E4%B8%96%E7%95%8C%2F%41&source=txt"
        head = baidu_head("/transapi", self.cloud, self.baidu.netloc, len(body))
        self.assertEqual(baidu.wait_for_requests(1)[0].raw.decode("latin-1"), head + body)
        self.assertEqual(google.requests, [])

    def test_unchanged_text_falls_back_to_google(self):
        text = "你好ก"  # ก has no GBK form: Google is asked for "你好?"
        baidu = self.service(self.baidu, sentence(text))
        google = self.service(self.google, vw.Reply(body=b'[["Hello","\xe4\xbd\xa0\xe5\xa5\xbd",null,null,1]]'))
        self.assertEqual(self.translate(text), "Hello\r\n")
        self.assertEqual(len(baidu.requests), 1)
        self.assertEqual(google.wait_for_requests(1)[0].raw.decode("latin-1"),
                         self.google_head("%E4%BD%A0%E5%A5%BD%3F", self.google.netloc))


if __name__ == "__main__":
    unittest.main()
