"""Runs the native OCR service `readlet-ocrd` for a demo or a test.

    with OcrService(binary, "127.0.0.3", 18601) as svc:
        ...                    # svc.url, svc.log()

The service prints "listening on http://HOST:PORT" once it accepts requests;
start() waits for that line and for GET /healthz to answer "ok". stop()
sends SIGTERM and expects a clean exit (0). Its output goes to a file, not a
pipe, so a chatty service can never block on a full pipe.
"""

import os
import signal
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path


class OcrServiceError(Exception):
    """The service did not come up or did not end cleanly; the message
    carries its output."""


class OcrService:
    def __init__(self, binary, host, port, extra_args=(), start_timeout=120.0):
        self.binary = Path(binary)
        self.host = host
        self.port = int(port)
        self.url = "http://%s:%d" % (host, self.port)
        self.args = [str(self.binary), "--listen", "%s:%d" % (host, self.port), *extra_args]
        self.start_timeout = start_timeout
        self.returncode = None
        self._proc = None
        self._log = None
        self._final_log = ""

    def log(self):
        """What the service printed (so far, or until it was closed)."""
        if self._log is None or not self._log.exists():
            return self._final_log
        return self._log.read_text("utf-8", "replace")

    def start(self):
        try:
            return self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        if not os.access(self.binary, os.X_OK):
            raise OcrServiceError("no readlet-ocrd at %s" % self.binary)
        fd, name = tempfile.mkstemp(prefix="readlet-ocrd.", suffix=".log")
        self._log = Path(name)
        with os.fdopen(fd, "wb") as out:
            self._proc = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=out,
                                          stderr=subprocess.STDOUT)
        banner = "listening on %s" % self.url
        deadline = time.monotonic() + self.start_timeout
        while banner not in self.log():
            if self._proc.poll() is not None:
                raise OcrServiceError("readlet-ocrd ended with %s before listening:\n%s"
                                      % (self._proc.returncode, self.log()))
            if time.monotonic() > deadline:
                self.kill()
                raise OcrServiceError("readlet-ocrd did not print %r within %ss:\n%s"
                                      % (banner, self.start_timeout, self.log()))
            time.sleep(0.05)
        # Straight to loopback, whatever proxy the environment names.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(self.url + "/healthz", timeout=10) as r:
            body = r.read()
        if r.status != 200 or body.strip() != b"ok":
            self.kill()
            raise OcrServiceError("GET /healthz answered %s %r" % (r.status, body[:200]))
        return self

    def stop(self, timeout=30.0):
        """Ends the service with SIGTERM; returns its exit code."""
        if self._proc is None:
            return None
        if self._proc.poll() is None:
            self._proc.send_signal(signal.SIGTERM)
            try:
                self._proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.kill()
                raise OcrServiceError("readlet-ocrd did not end within %ss of SIGTERM:\n%s"
                                      % (timeout, self.log()))
        self.returncode = self._proc.returncode
        return self.returncode

    def kill(self):
        if self._proc is not None and self._proc.poll() is None:
            self._proc.kill()
            self._proc.wait()

    def close(self):
        self.kill()
        if self._log is not None:
            self._final_log = self.log()
            self._log.unlink(missing_ok=True)
            self._log = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        try:
            if exc[0] is None:
                self.stop()
        finally:
            self.close()
