"""Readlet's three OCR jobs recognise a rendered capture for real, end to
end: the built worker, with the build's public defaults, under Wine talks to
our own service readlet-ocrd (native, its default engine) that only the machine-wide
OcrServer value names, one address for all three jobs, and the clipboard
must hold the rendered text.

The service binary comes from VARN_OCRD_BIN (the CMake cache variable of the
same name, which scripts/test sets to its native build); without it the
module reports skipped."""

import os
import socket
import socketserver
import tempfile
import threading
import unittest
from pathlib import Path

import capture
import varnwine as vw
from readlet_e2e import SENTINEL, ReadletCase, capture_path, standin_site
from throwaway_ca import ThrowawayCA
from varnsupport import Ocrd, OcrdError

GOAL = 0.02
# Any fixed time: the test signs with a throwaway certificate.
SIGNING_TIME = 1767225600


class SplitFront:
    """A balancer in front of two instances that sends each upload to the
    first and every other request to the second: what a look-up meets when
    the instance that took the picture has restarted since. One request per
    connection, each passed on whole."""

    def __init__(self, host, upload, others):
        def backend_for(head):
            return upload if head.startswith(b"POST ") else others

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = self.request.recv(65536)
                    if not chunk:
                        return
                    data += chunk
                head, _, body = data.partition(b"\r\n\r\n")
                lines = [l for l in head.split(b"\r\n") if not l.lower().startswith(b"connection:")]
                length = next((int(l.split(b":", 1)[1]) for l in lines if l.lower().startswith(b"content-length:")), 0)
                while len(body) < length:
                    chunk = self.request.recv(65536)
                    if not chunk:
                        return
                    body += chunk
                with socket.create_connection(backend_for(head), timeout=60) as out:
                    out.sendall(b"\r\n".join(lines + [b"Connection: close"]) + b"\r\n\r\n" + body)
                    while chunk := out.recv(65536):
                        self.request.sendall(chunk)

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True

        self.server = Server((host, 0), Handler)
        self.site = "http://%s:%d" % (host, self.server.server_address[1])
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ReadletRecognitionTest(ReadletCase):
    @classmethod
    def setUpClass(cls):
        binary = os.environ.get("VARN_OCRD_BIN", "")
        if not binary:
            raise unittest.SkipTest("VARN_OCRD_BIN is not configured: no readlet-ocrd to recognise with")
        if not os.access(binary, os.X_OK):
            raise AssertionError("VARN_OCRD_BIN names %s, which is not a program" % binary)
        work = vw.state_dir() / "tmp"
        work.mkdir(parents=True, exist_ok=True)
        rendered = work / "rendered-capture.bmp"
        capture.render_files(rendered)
        cls.picture = rendered.read_bytes()
        rendered.unlink()
        cls.signing = tempfile.TemporaryDirectory(prefix="varn-signing.")
        cls.signed = Path(cls.signing.name) / "Readlet.exe"
        ThrowawayCA(Path(cls.signing.name) / "ca").sign(vw.bin_dir() / "Readlet.exe", cls.signed, SIGNING_TIME)
        # The service is up before any test: a test then runs the worker
        # right after setting the clipboard and reads the clipboard right
        # after the worker ends, with no engine loading in between (the
        # prefix has been seen to drop its clipboard seconds later).
        site, host, port = standin_site(vw.STANDIN_OCR_SITE)
        cls.services = {}
        try:
            cls.services["all modes"] = Ocrd("--workers", "1", binary=binary, listen="%s:%d" % (host, port), healthz=True)
            # Another instance, which holds none of the first one's pictures.
            cls.services["restarted"] = Ocrd("--workers", "1", binary=binary, listen="%s:0" % host)
            cls.site = site
            # Nothing but the machine-wide value points the worker here.
            vw.readlet_settings(user=None, machine={"OcrServer": site})
            ReadletCase.pointed = True
        except BaseException:
            cls.stop_services()
            raise

    @classmethod
    def stop_services(cls):
        unclean = []
        for mode, svc in cls.services.items():
            try:
                if svc.stop() != 0:
                    unclean.append("%s: exit %s\n%s" % (mode, svc.returncode, svc.log()))
            except OcrdError as e:
                unclean.append("%s: %s" % (mode, e))
            finally:
                svc.close()
        return unclean

    @classmethod
    def tearDownClass(cls):
        cls.signing.cleanup()
        vw.point_readlet_at_standins()
        unclean = cls.stop_services()
        if unclean:
            raise AssertionError("readlet-ocrd did not end cleanly on SIGTERM:\n" + "\n".join(unclean))

    def recognise(self, mode, program="Readlet.exe"):
        """Runs `Readlet.exe MODE` on the rendered capture; returns the
        clipboard text."""
        capture_path().write_bytes(self.picture)
        self.run_readlet(mode, timeout=120, program=program)
        clip = vw.clipboard_get()
        self.assertFalse(capture_path().exists(), "the worker deletes the capture after use")
        return clip

    def assert_recognised(self, clip, line_end_after_last):
        """The rendered text within the error-rate goal, its lines joined by
        CR LF (no bare CR or LF, no empty lines between them), and exactly
        the line ends the job adds after the last line."""
        self.assertIsNotNone(clip, "no text on the clipboard")
        self.assertNotEqual(clip, SENTINEL, "the clipboard was not replaced")
        rate = capture.char_error_rate(clip)
        self.assertLess(rate, GOAL, "error rate %.1f%% for %r" % (rate * 100, clip))
        body = clip[:len(clip) - len(line_end_after_last)]
        self.assertEqual(clip[len(body):], line_end_after_last, repr(clip))
        lines = body.split("\r\n")
        self.assertEqual(len(lines), len(capture.LINES), repr(clip))
        for line in lines:
            self.assertTrue(line.strip(), repr(clip))
            self.assertNotIn("\r", line)
            self.assertNotIn("\n", line)

    def test_baidu_job_recognises_the_capture(self):
        # The words of each result entry, joined by CR LF, plus the memo's own line end.
        self.assert_recognised(self.recognise("0"), "\r\n")

    def test_sogou_job_recognises_the_capture(self):
        # Every piece ends in an escaped "\n" that becomes CR LF, and the
        # memo adds its own.
        self.assert_recognised(self.recognise("1"), "\r\n\r\n")

    def test_youdao_job_recognises_the_capture(self):
        # The reply is copied whole: lines joined by CR LF, then the memo's line end.
        self.assert_recognised(self.recognise("3"), "\r\n")

    # A signed worker carries a certificate table past its sections; it
    # must run and recognise as the unsigned one does.
    def test_signed_worker_recognises_the_capture(self):
        self.assert_recognised(self.recognise("0", program=self.signed), "\r\n")

    def assert_asks_for_a_new_capture(self, picture):
        """Readlet's mode "1" on PICTURE shows its "capture again" notice,
        ends once it is closed, and leaves the clipboard and no capture."""
        capture_path().write_bytes(picture)
        with vw.start("Readlet.exe", "1") as prog:
            box = vw.message_box("提示", timeout=90)
            self.assertIsNotNone(box, "no notice")
            self.assertEqual(box["text"], "请重新截图！")
            vw.answer_message_box("ok", caption="提示")
            self.assertEqual(prog.wait(60).returncode, 0)
        self.assertEqual(vw.clipboard_get(), SENTINEL)
        self.assertFalse(capture_path().exists(), "the worker deletes the capture after use")

    def test_sogou_job_asks_for_a_new_capture_when_there_is_no_text(self):
        width, height = 161, 48
        self.assert_asks_for_a_new_capture(capture.bmp_from_rgb(width, height, b"\xff" * (width * height * 3)))

    # A look-up of a picture the service no longer holds answered a body the
    # worker took for nothing at all: the user saw no text and no notice.
    def test_sogou_job_asks_for_a_new_capture_when_the_picture_is_gone(self):
        first, restarted = self.services["all modes"], self.services["restarted"]
        front = SplitFront(first.hostname, (first.hostname, first.port), (restarted.hostname, restarted.port))
        self.addCleanup(front.close)
        vw.readlet_settings(user=None, machine={"OcrServer": front.site})
        self.addCleanup(vw.readlet_settings, user=None, machine={"OcrServer": self.site})
        self.assert_asks_for_a_new_capture(self.picture)


if __name__ == "__main__":
    unittest.main()
