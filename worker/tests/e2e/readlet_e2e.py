"""What Readlet's end-to-end tests share: the stand-in services that Readlet's
run-time settings name, the settings folder and capture in the prefix, and a
clean desktop per test (a known clipboard, the system proxy switched off)."""

import unittest
from urllib.parse import urlsplit

import varnwine as vw

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
# A lone surrogate in it proves the clipboard is left exactly as it was.
SENTINEL = "clipboard before the run \ud800"

# The browser the Baidu jobs (and Youdao's) present themselves as.
BAIDU_AGENT = ("Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/47.0.2526.106 BIDUBrowser/8.7 Safari/537.36")
# The page fetcher's browser (the marker address and the Google fallback).
FETCH_AGENT = ("Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/38.0.2107.3 Safari/537.36")


def baidu_head(target, referer_site, host, length, cookie=None):
    """What a Baidu job puts on the wire before its form body: the browser's
    header set, the cookie when it has one, WinHTTP's Host and length last."""
    return ("POST %s HTTP/1.1\r\n"
            "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
            "User-Agent: %s\r\n"
            "Accept: */*\r\n"
            "Accept-Language: zh-CN,zh;q=0.8\r\n"
            "Accept-Encoding: gzip,deflate\r\n"
            "Referer: %s/product/ocr/general\r\n"
            "X-Requested-With: XMLHttpRequest\r\n"
            "%s"
            "Host: %s\r\n"
            "Content-Length: %d\r\n"
            "Connection: Keep-Alive\r\n\r\n") % (target, BAIDU_AGENT, referer_site,
                                                  "" if cookie is None else "Cookie: %s\r\n" % cookie,
                                                  host, length)


def fetch_head(target, referer, host):
    """What the page fetcher puts on the wire (verb in lower case, its
    default header set, WinHTTP's Host last)."""
    return ("get %s HTTP/1.1\r\n"
            "Referer: %s\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "Accept-Language: zh-CN,zh;q=0.8,en-US;q=0.6,en;q=0.4\r\n"
            "User-Agent: %s\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Connection: keep-alive\r\n"
            "Host: %s\r\n\r\n") % (target, referer, FETCH_AGENT, host)


def standin_site(site):
    """(site, host, port) of one of the stand-in sites of varnwine."""
    parts = urlsplit(site)
    return site, parts.hostname, parts.port


def settings_dir():
    return vw.appdata() / "Varn" / "settings"


def capture_path():
    return settings_dir() / "test.bmp"


class ReadletCase(unittest.TestCase):
    """Each test starts with the sentinel on the clipboard, the system proxy
    switched off and Readlet's settings naming the stand-ins (written once
    per module; a test that changes them puts them back)."""

    # Where service() listens unless told otherwise; a module sets them to
    # its stand-in site (port 0: any free port).
    host = None
    port = 0

    pointed = False

    def setUp(self):
        if not ReadletCase.pointed:
            vw.point_readlet_at_standins()
            ReadletCase.pointed = True
        settings_dir().mkdir(parents=True, exist_ok=True)
        vw.reg_set(INTERNET_SETTINGS, "ProxyEnable", 0, "REG_DWORD")
        # Right after the prefix is made, Wine's desktop process may still be
        # taking over the clipboard and drop a text set in that moment, or the
        # setting tool itself may fail (CI once saw clipset end with 1 and no
        # word); set it until it reads back, so a test never starts on a
        # wrong premise.
        failures = []
        def sentinel_kept():
            try:
                vw.clipboard_set(SENTINEL)
                return vw.clipboard_get() == SENTINEL
            except vw.HarnessError as e:
                failures.append(e)
                return False
        try:
            vw.wait_until(sentinel_kept, timeout=10, interval=0.2)
        except TimeoutError:
            self.fail("the clipboard does not keep the sentinel: %r" % failures[-3:])

    def service(self, *replies, host=None, port=None, **kw):
        """A stand-in service, answering the replies in order, stopped when
        the test ends."""
        svc = vw.Service(host or self.host, self.port if port is None else port, queue=list(replies), **kw)
        svc.start()
        self.addCleanup(svc.stop)
        return svc

    def switch_system_proxy_on(self):
        """Switches the user's system proxy on for this test; the test sets
        "ProxyServer" itself."""
        vw.reg_set(INTERNET_SETTINGS, "ProxyEnable", 1, "REG_DWORD")
        self.addCleanup(vw.reg_set, INTERNET_SETTINGS, "ProxyEnable", 0, "REG_DWORD")

    def run_readlet(self, *args, timeout=60, program="Readlet.exe"):
        res = vw.run(program, *args, timeout=timeout)
        self.assertEqual(res.returncode, 0, res)
        return res

    def run_into_error_box(self, *args):
        """Runs Readlet where an error escapes its job: answers the standard
        error box, checks the window then stays open until it is closed, and
        returns the box that was shown."""
        with vw.start("Readlet.exe", *args) as prog:
            box = vw.message_box("Readlet", timeout=30)
            if box is None:
                # What Readlet did instead, for a failure that will not come again.
                state = "still running, window %r" % vw.find_window("通用Readlet", timeout=1) if prog.running \
                    else "ended: %r" % prog.wait(1)
                self.fail("no error box within 30 s; Readlet %s" % state)
            vw.answer_message_box("ok", caption="Readlet")
            self.assertIsNotNone(vw.find_window("通用Readlet", timeout=20))
            # A quit queued behind the error would end the program within
            # moments; it still runs after a round trip to its window.
            self.assertTrue(vw.controls("通用Readlet"), "the window must stay open after the error")
            self.assertTrue(prog.running, "the window must stay open after the error")
            vw.close_window("通用Readlet")
            self.assertEqual(prog.wait(30).returncode, 0)
        return box
