"""Readlet's run-time settings end to end under Wine: the machine-wide and
per-user values, which one wins, the registry view both are read in, and a
bad value's error box with no request sent."""

import unittest

import varnwine as vw
from readlet_e2e import SENTINEL, ReadletCase, capture_path

MACHINE_SITE = ("127.0.0.10", 18611)
USER_SITE = ("127.0.0.11", 18612)
WOW_SITE = ("127.0.0.12", 18613)


def site(address):
    return "http://%s:%d" % address


class ReadletSettingsTest(ReadletCase):
    def setUp(self):
        super().setUp()
        self.addCleanup(vw.point_readlet_at_standins)
        self.addCleanup(vw.reg_delete_key, vw.READLET_MACHINE_KEY, 32)
        capture_path().write_bytes(b"BM capture")

    def youdao(self, address):
        """A stand-in of the Youdao OCR service (mode "3", one request)."""
        return self.service(vw.Reply(body=b"recognised", content_type="text/plain", charset="utf-8"),
                            host=address[0], port=address[1])

    def test_user_value_wins_over_the_machine_value(self):
        machine, user = self.youdao(MACHINE_SITE), self.youdao(USER_SITE)
        vw.readlet_settings(user={"OcrServer": site(USER_SITE)}, machine={"OcrServer": site(MACHINE_SITE)})
        self.run_readlet("3")
        self.assertEqual([r.target for r in user.wait_for_requests(1)], ["/ocrapi1"])
        self.assertEqual(machine.requests, [])
        self.assertEqual(vw.clipboard_get(), "recognised\r\n")

        # Without the user's value the machine-wide one is used.
        capture_path().write_bytes(b"BM capture")
        vw.readlet_settings(user={"HttpWaitSeconds": 3}, machine={"OcrServer": site(MACHINE_SITE)})
        self.run_readlet("3")
        self.assertEqual(len(machine.wait_for_requests(1)), 1)
        self.assertEqual(len(user.requests), 1)

    def test_values_are_read_in_the_64_bit_view_only(self):
        # What a 32-bit program would see by default (Wow6432Node) is not the
        # setting: every bitness reads the 64-bit view.
        wow, machine = self.youdao(WOW_SITE), self.youdao(MACHINE_SITE)
        vw.readlet_settings(user=None, machine={"OcrServer": site(MACHINE_SITE)})
        vw.reg_set(vw.READLET_MACHINE_KEY, "OcrServer", site(WOW_SITE), view=32)
        self.assertEqual(vw.reg_get(vw.READLET_MACHINE_KEY, "OcrServer", view=32), ("REG_SZ", site(WOW_SITE)))
        self.run_readlet("3")
        self.assertEqual(len(machine.wait_for_requests(1)), 1)
        self.assertEqual(wow.requests, [])

    def test_bad_value_is_an_error_box_and_no_request(self):
        others = {k: v for k, v in vw.STANDIN_SETTINGS.items() if k != "OcrServer"}
        cases = [
            (dict(others, OcrServer="ocr.lan:8080"), None, "0",
             r"HKEY_CURRENT_USER\Software\Varn\Readlet\OcrServer 的值为 “ocr.lan:8080”"),
            (others, {"OcrServer": "http://ocr.lan/aidemo"}, "1",
             r"HKEY_LOCAL_MACHINE\SOFTWARE\Varn\Readlet\OcrServer 的值为 “http://ocr.lan/aidemo”"),
            (dict(vw.STANDIN_SETTINGS, HttpWaitSeconds=0), None, "你好",
             r"HKEY_CURRENT_USER\Software\Varn\Readlet\HttpWaitSeconds 的值为 0（REG_DWORD）"),
            (dict(vw.STANDIN_SETTINGS, BaiduTranslateSite="ftp://fanyi.lan"), None, "你好",
             r"HKEY_CURRENT_USER\Software\Varn\Readlet\BaiduTranslateSite 的值为 “ftp://fanyi.lan”"),
        ]
        standins = [self.service(host=h, port=p) for h, p in
                    (("127.0.0.3", 18601), ("127.0.0.6", 18604), ("127.0.0.7", 18605))]
        for user, machine, arg, shown in cases:
            with self.subTest(shown=shown):
                vw.readlet_settings(user=user, machine=machine)
                vw.clipboard_set(SENTINEL)
                box = self.run_into_error_box(arg)
                self.assertIn(shown, box["text"])
                self.assertIn("未发出任何请求", box["text"])
                self.assertTrue(capture_path().exists())
                self.assertEqual(vw.clipboard_get(), SENTINEL)
        for svc in standins:
            self.assertEqual(svc.requests, [])


if __name__ == "__main__":
    unittest.main()
