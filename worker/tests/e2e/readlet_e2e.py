"""What Readlet's end-to-end tests share: the build's stand-in endpoints, the
settings folder and capture in the prefix, and a clean desktop per test (a
known clipboard, the system proxy switched off)."""

import re
import unittest
from urllib.parse import urlsplit

import varnbench as vb

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
# A lone surrogate in it proves the clipboard is left exactly as it was.
SENTINEL = "clipboard before the run \ud800"


def cache_value(name):
    """A setting of the build under test, from its CMake cache."""
    text = (vb.build_dir() / "CMakeCache.txt").read_text(encoding="utf-8")
    return re.search(r"^%s:[A-Z]+=(.*)$" % name, text, re.M).group(1)


def standin_site(name):
    """(site, host, port) of a service setting; skips the module when the
    build points at the public services instead of the stand-ins."""
    site = urlsplit(cache_value(name))
    if site.scheme != "http" or not (site.hostname or "").startswith("127."):
        raise unittest.SkipTest("this build does not point at the stand-in services")
    return "%s://%s" % (site.scheme, site.netloc), site.hostname, site.port


def settings_dir():
    return vb.appdata() / "Varn" / "settings"


def capture_path():
    return settings_dir() / "test.bmp"


class ReadletCase(unittest.TestCase):
    """Each test starts with the sentinel on the clipboard and the system
    proxy switched off."""

    def setUp(self):
        settings_dir().mkdir(parents=True, exist_ok=True)
        vb.reg_set(INTERNET_SETTINGS, "ProxyEnable", 0, "REG_DWORD")
        # Right after the prefix is made, Wine's desktop process may still be
        # taking over the clipboard and drop a text set in that moment; set
        # it until it reads back, so a test never starts on a wrong premise.
        def sentinel_kept():
            vb.clipboard_set(SENTINEL)
            return vb.clipboard_get() == SENTINEL
        try:
            vb.wait_until(sentinel_kept, timeout=10, interval=0.2)
        except TimeoutError:
            self.fail("the clipboard does not keep the sentinel")

    def switch_system_proxy_on(self):
        """Switches the user's system proxy on for this test; the test sets
        "ProxyServer" itself."""
        vb.reg_set(INTERNET_SETTINGS, "ProxyEnable", 1, "REG_DWORD")
        self.addCleanup(vb.reg_set, INTERNET_SETTINGS, "ProxyEnable", 0, "REG_DWORD")

    def run_readlet(self, *args, timeout=60):
        res = vb.run("Readlet.exe", *args, timeout=timeout)
        self.assertEqual(res.returncode, 0, res)
        return res

    def run_into_error_box(self, *args):
        """Runs Readlet where an error escapes its job: answers the standard
        error box, checks the window then stays open until it is closed, and
        returns the box that was shown."""
        with vb.start("Readlet.exe", *args) as prog:
            box = vb.message_box("Readlet", timeout=30)
            self.assertIsNotNone(box, "no error box")
            vb.answer_message_box("ok", caption="Readlet")
            self.assertIsNotNone(vb.find_window("通用Readlet", timeout=20))
            # A quit queued behind the error would end the program within
            # moments; it still runs after a round trip to its window.
            self.assertTrue(vb.controls("通用Readlet"), "the window must stay open after the error")
            self.assertTrue(prog.running, "the window must stay open after the error")
            vb.close_window("通用Readlet")
            self.assertEqual(prog.wait(30).returncode, 0)
        return box
