"""Varnkit.exe from its command line under Wine: quiet install and uninstall
with their logs, exit codes and the machine-wide OcrServer value, every bad
command line, the running-host paths, and the window with preset choices."""

import os
import unittest
from pathlib import Path

import varnwine as vw
from varnkit_test import (CAPTION, HOSTS, INSTALLED, OFFERED, PF, PF86, Varnkit, message_box,
                          read_state_file, remove, section, settings_dir, stage_hosts, unix, work_dirs)

VARN_KEY = r"HKLM\SOFTWARE\Varn"
OCR_SERVER = "http://127.0.0.3:18601"
LOG = r"C:\logs\varnkit.log"


def plugin(caption):
    _, root, _, dest = OFFERED[caption]
    return root + dest


def log_lines():
    raw = unix(LOG).read_bytes()
    assert not raw.startswith(b"\xef\xbb\xbf"), raw[:3]
    assert raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b""), raw
    return raw.decode("utf-8").split("\r\n")[:-1]


def registry_state():
    """Every value below HKLM\\SOFTWARE\\Varn, in both views."""
    return {view: vw.reg_values(VARN_KEY, view) for view in (32, 64)}


class VarnkitQuietTest(unittest.TestCase):
    def setUp(self):
        stage_hosts(HOSTS)
        for p in (PF, PF86, r"C:\logs"):
            remove(unix(p))
        for name in ("Pindle.ini", "Pindle.ini.tmp", "CT.exe", "Readlet.bak"):
            remove(settings_dir() / name)
        for folder in work_dirs():
            remove(folder)
        for view in (32, 64):
            vw.reg_delete_key(VARN_KEY, view)
        unix(r"C:\logs").mkdir(parents=True)

    def varnkit(self, *args, timeout=60):
        """Runs Varnkit.exe to its end; a box or window left open would hold
        it, so an end within the time-out shows none appeared."""
        return vw.run("Varnkit.exe", *args, "/log=" + LOG, timeout=timeout).returncode

    def assert_untouched(self):
        for caption in OFFERED:
            self.assertFalse(unix(plugin(caption)).exists(), caption)
        self.assertFalse((settings_dir() / "Readlet.bak").exists())
        self.assertFalse((settings_dir() / "Pindle.ini").exists())
        self.assertEqual(work_dirs(), [])
        self.assertEqual(registry_state(), {32: None, 64: None})

    def test_quiet_install_then_uninstall_leaves_the_machine_as_it_was(self):
        self.assertEqual(self.varnkit("/install", "/quiet", "/ocr-server=" + OCR_SERVER), 0, log_lines())
        lines = log_lines()
        self.assertEqual(lines[0], "Varnkit %s /install /quiet /ocr-server=%s /log=%s" % (CAPTION, OCR_SERVER, LOG))
        for caption in OFFERED:
            self.assertIn("已写入 " + plugin(caption), lines)
            self.assertTrue(unix(plugin(caption)).is_file(), caption)
        self.assertIn(r"已写入注册表值 HKEY_LOCAL_MACHINE\SOFTWARE\Varn\Readlet\OcrServer = " + OCR_SERVER, lines)
        self.assertIn(INSTALLED, lines)
        self.assertEqual(lines[-1], "退出代码 0")
        # The value lies in the view Readlet reads, the 64-bit one, whatever
        # the installer's bitness; it is recorded for Uninstall.
        self.assertEqual(vw.reg_get(r"HKLM\SOFTWARE\Varn\Readlet", "OcrServer", 64), ("REG_SZ", OCR_SERVER))
        self.assertIsNone(vw.reg_values(VARN_KEY, 32))
        self.assertEqual(section(read_state_file(), "设置"), [("OcrServer", OCR_SERVER)])
        self.assertEqual(work_dirs(), [])

        # The installed worker, as it is, takes its OCR server from that value.
        vw.readlet_settings(user=None)
        self.addCleanup(vw.point_readlet_at_standins)
        (settings_dir() / "test.bmp").write_bytes(b"BM capture")
        with vw.Service("127.0.0.3", 18601, queue=[vw.Reply(body=b"text", content_type="text/plain")]) as svc:
            self.assertEqual(vw.run(settings_dir() / "Readlet.bak", "3", timeout=60).returncode, 0)
            self.assertEqual([r.target for r in svc.wait_for_requests(1)], ["/ocrapi1"])
        self.assertEqual(vw.clipboard_get(), "text\r\n")

        self.assertEqual(self.varnkit("/uninstall", "/quiet"), 0, log_lines())
        lines = log_lines()
        for caption in OFFERED:
            self.assertIn("已删除 " + plugin(caption), lines)
            self.assertFalse(unix(plugin(caption)).exists(), caption)
        self.assertIn(r"已删除注册表值 HKEY_LOCAL_MACHINE\SOFTWARE\Varn\Readlet\OcrServer", lines)
        self.assertIn("Varn插件已卸载", lines)
        self.assertEqual(lines[-1], "退出代码 0")
        self.assertEqual(registry_state(), {32: None, 64: None})
        self.assertIsNone(section(read_state_file(), "设置"))
        self.assertFalse(section(read_state_file(), "已安装"))

    def test_every_bad_command_line_changes_nothing(self):
        cases = [
            (["/quiet"], "需要 /install 或 /uninstall"),
            (["/install", "/uninstall", "/quiet"], "只能给出 /install 或 /uninstall 之一"),
            (["/install", "/quiet", "/hosts=X9"], "未知的主机版本：“X9”"),
            (["/install", "/quiet", "/hosts=X5"], "主机版本“X5”在本机不可安装"),
            (["/install", "/quiet", "/hosts=all,X7"], "/hosts=all 不能与版本名同时给出"),
            (["/install", "/quiet", "/ocr-server=http://ocr.lan/"], "/ocr-server 的值“http://ocr.lan/”"),
            (["/install", "/quiet", "/silent"], "无法识别的参数：“/silent”"),
            (["/uninstall", "/quiet", "/hosts=X7"], "/uninstall 不接受 /hosts 和 /ocr-server"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                self.assertEqual(self.varnkit(*args), 2, log_lines())
                lines = log_lines()
                self.assertTrue(lines[-2].startswith("命令行有误，未作任何更改："), lines)
                self.assertEqual(lines[-1], "退出代码 2")
                self.assertIn(why, "\r\n".join(lines))
                self.assert_untouched()

    def test_bad_command_line_in_the_window_is_an_error_box(self):
        with vw.start("Varnkit.exe", "/install", "/hosts=X9") as prog:
            box = message_box(timeout=20)
            self.assertIsNotNone(box)
            self.assertEqual((box["caption"], box["text"]), ("Varnkit", "未知的主机版本：“X9”"))
            vw.answer_message_box("ok")
            self.assertEqual(prog.wait(20).returncode, 2)
        self.assert_untouched()

    def test_running_host_is_ended_only_with_close_host(self):
        dummy = Path(os.environ["VARNKIT_E2E_DIR"]) / "CorelDRW.exe"
        host = vw.start(dummy)
        try:
            self.assertEqual(self.varnkit("/install", "/quiet", "/ocr-server=" + OCR_SERVER), 3)
            self.assertIn("CorelDRW.exe 正在运行，未给出 /close-host：未作任何更改", log_lines())
            self.assertTrue(host.running)
            self.assert_untouched()

            self.assertEqual(self.varnkit("/install", "/quiet", "/close-host"), 0, log_lines())
            self.assertIn("CorelDRW.exe 正在运行，按 /close-host 将其结束", log_lines())
            host.wait(10)
            for caption in OFFERED:
                self.assertTrue(unix(plugin(caption)).is_file(), caption)
        finally:
            host.kill()

    def test_window_opens_with_the_choices_preset(self):
        app = Varnkit(vw.start("Varnkit.exe", "/install", "/hosts=X7,2018_64", "/ocr-server=" + OCR_SERVER,
                               "/log=" + LOG))
        try:
            ticked = {c for c, (on, _enabled) in app.boxes().items() if on}
            self.assertEqual(ticked, {"X7", "2018 64"})
            self.assertEqual({c for c, (_on, enabled) in app.boxes().items() if enabled}, set(OFFERED))
            app.press("安装")
            app.expect_message(INSTALLED)
            self.assertEqual({c for c in OFFERED if unix(plugin(c)).exists()}, {"X7", "2018 64"})
            self.assertEqual(vw.reg_get(r"HKLM\SOFTWARE\Varn\Readlet", "OcrServer", 64), ("REG_SZ", OCR_SERVER))
            self.assertIn("已写入 " + plugin("X7"), log_lines())
        finally:
            app.close()
        self.assertEqual(self.varnkit("/uninstall", "/quiet"), 0, log_lines())
        self.assertEqual(registry_state(), {32: None, 64: None})


if __name__ == "__main__":
    unittest.main()
