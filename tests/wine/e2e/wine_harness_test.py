"""The harness itself, in the build tree's Wine prefix: each helper against a
tiny Windows program (harnessprobe) whose behaviour is known."""

import unittest
import uuid

import varnwine as vw


def probe(*args, **kw):
    return vw.run(vw.tool("harnessprobe"), *args, **kw)


class WineHarnessTest(unittest.TestCase):
    def test_clipboard_round_trip_keeps_every_code_unit(self):
        text = "line one\r\n中文\r\nlone \ud800 surrogate, pair \U0001F600"
        vw.clipboard_set(text)
        self.assertEqual(vw.clipboard_get_raw(), text.encode("utf-16-le", "surrogatepass"))
        self.assertEqual(vw.clipboard_get(), text)
        vw.clipboard_clear()
        self.assertIsNone(vw.clipboard_get())

    def test_message_box_is_read_and_answered(self):
        with vw.start(vw.tool("harnessprobe"), "msgbox", "提示", "第一行\n第二行") as prog:
            box = vw.message_box("提示", timeout=20)
            self.assertIsNotNone(box, "no message box appeared")
            self.assertEqual(box["caption"], "提示")
            self.assertEqual(box["text"], "第一行\n第二行")
            self.assertEqual([b["id"] for b in box["buttons"]], [1, 2])
            vw.answer_message_box("cancel", caption="提示")
            self.assertEqual(prog.wait(20).returncode, 2)  # IDCANCEL

    def test_window_controls_are_listed_clicked_ticked_and_closed(self):
        caption = "Harness probe 窗口"
        with vw.start(vw.tool("harnessprobe"), "form", caption) as prog:
            self.assertIsNotNone(vw.find_window(caption, timeout=20))
            by_id = {c["id"]: c for c in vw.controls(caption)}
            self.assertEqual((by_id[101]["class"], by_id[101]["text"]), ("Button", "&Go"))
            self.assertEqual((by_id[102]["x"], by_id[102]["y"], by_id[102]["width"]), (10, 44, 80))
            self.assertEqual(by_id[102]["checked"], 0)
            self.assertIsNone(by_id[101]["checked"])
            vw.click(caption, "Go")
            vw.wait_until(lambda: vw.control_text(caption, "#103") == "clicked")
            vw.set_check(caption, "Opt", True)
            self.assertEqual({c["id"]: c["checked"] for c in vw.controls(caption)}[102], 1)
            self.assertTrue(vw.close_window(caption))
            self.assertEqual(prog.wait(20).returncode, 11)  # ticked and clicked

    def test_held_file_cannot_be_opened(self):
        path = vw.temp_dir() / ("held-%s.txt" % uuid.uuid4().hex)
        path.write_text("x")
        with vw.hold_file(path):
            res = probe("open", vw.to_windows(path))
            self.assertEqual((res.returncode, res.text.strip()), (1, "error 32"))  # sharing violation
        self.assertEqual(probe("open", vw.to_windows(path)).returncode, 0)

    def test_registry_views_are_distinct(self):
        key = r"HKLM\Software\VarnHarness\%s" % uuid.uuid4().hex
        self.addCleanup(vw.reg_delete_key, key, 32)
        values = [("S", "REG_SZ", "C:\\Program Files\\中文"), ("E", "REG_EXPAND_SZ", r"%APPDATA%\x"),
                  ("D", "REG_DWORD", 4294967295), ("B", "REG_BINARY", b"\x00\xff\x10")]
        for name, vtype, value in values:
            vw.reg_set(key, name, value, vtype, view=32)
        for name, vtype, value in values:
            self.assertEqual(vw.reg_get(key, name, view=32), (vtype, value))
        self.assertIsNone(vw.reg_get(key, "S", view=64))
        self.assertTrue(vw.reg_delete_key(key, view=32))
        self.assertIsNone(vw.reg_get(key, "S", view=32))

    def test_windows_program_request_is_recorded_byte_for_byte(self):
        sent = (b"get /probe?q=%E4%B8%AD HTTP/1.1\r\nHost: 127.0.0.4:{port}\r\nx-lower: a\r\n"
                b"X-Upper: B\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello")
        with vw.Service("127.0.0.4", queue=[vw.Reply(body="gz", encoding="gzip")]) as svc:
            res = probe("http", "127.0.0.4", str(svc.port))
            req = svc.wait_for_requests(1)[0]
        self.assertEqual(req.raw, sent.replace(b"{port}", str(svc.port).encode()))
        self.assertIn(b"Content-Encoding: gzip", res.stdout)
        refused = probe("http", "127.0.0.4", str(vw.refused_port("127.0.0.4")))
        self.assertEqual(refused.text.strip(), "error 10061")  # WSAECONNREFUSED

    def test_user_folders_map_to_the_prefix(self):
        appdata = vw.appdata()
        self.assertTrue(appdata.is_dir())
        self.assertTrue(str(appdata).startswith(str(vw.prefix())))
        self.assertEqual(vw.to_unix(vw.to_windows(appdata)), appdata)


if __name__ == "__main__":
    unittest.main()
