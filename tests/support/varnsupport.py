"""What the Python tests, the demo and the OCR service's benchmark and
evaluation share: the picture as the worker's forms carry it, a setting of
a build tree, the edit distance recognition is judged by, jobs run two at a
time, and readlet-ocrd run as a child process.

    with Ocrd("--workers", "1", binary=path) as svc:
        svc.request("GET", "/healthz")    # svc.port, svc.host, svc.url, svc.log()

The CTest runs put this folder on PYTHONPATH; a script run by hand puts it on
sys.path itself."""

import base64
import http.client
import os
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

# Base64 lines of the worker's picture encoder.
LINE_CHARS = 76


def form_picture(data):
    """The picture field as the wire carries it: Base64 with CR LF after every
    76 characters (also at the very end of a full line), percent-encoded:
    letters and digits stay, the rest is %XX."""
    b64 = base64.b64encode(data).decode("ascii")
    lines = [b64[i:i + LINE_CHARS] for i in range(0, len(b64), LINE_CHARS)]
    text = "\r\n".join(lines) + ("\r\n" if b64 and len(b64) % LINE_CHARS == 0 else "")
    return "".join(ch if ch.isalnum() else "%%%02X" % ord(ch) for ch in text)


def cache_value(build, name):
    """A setting of a build tree from its CMake cache; "" when it has none."""
    text = (Path(build) / "CMakeCache.txt").read_text(encoding="utf-8")
    found = re.search(r"^%s:[A-Z]+=(.*)$" % re.escape(name), text, re.M)
    return found.group(1) if found else ""


def edit_distance(a, b):
    """Insertions, deletions and substitutions of single characters that
    turn one text into the other."""
    if len(a) < len(b):
        a, b = b, a
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]


def two_at_a_time(items, job):
    """job(item) for each item, in order, on two threads: {item: result}."""
    results = {}
    lock = threading.Lock()
    queue = list(items)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                item = queue.pop(0)
            results[item] = job(item)
    threads = [threading.Thread(target=worker) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def request(port, method, path, body=None, headers=None, timeout=120, source=None, host="127.0.0.1"):
    """One request to HOST:PORT on a connection of its own, from `source`
    (a loopback address) when given: (status, headers, body)."""
    conn = http.client.HTTPConnection(host, port, timeout=timeout,
                                      source_address=(source, 0) if source else None)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        return r.status, dict(r.getheaders()), r.read()
    finally:
        conn.close()


class OcrdError(Exception):
    """readlet-ocrd did not come up, or did not end in time; the message
    carries what it logged."""


class Ocrd:
    """readlet-ocrd started with ARGS on LISTEN (port 0: a free one, read
    from its "listening on" line); the binary defaults to $OCRD_BINARY.
    `healthz` also waits for GET /healthz to answer "ok". Its standard output
    and its log (standard error) go to files: a pipe nobody drains would
    stall it."""

    def __init__(self, *args, binary=None, listen="127.0.0.1:0", env=None, start_timeout=120, healthz=False):
        self.binary = Path(binary or os.environ.get("OCRD_BINARY", ""))
        self.banner = ""
        self.returncode = None
        self.final_log = ""
        self._out = tempfile.TemporaryFile()
        self._log = tempfile.TemporaryFile()
        if not os.access(self.binary, os.X_OK):
            self.close()
            raise OcrdError("no readlet-ocrd at %s" % self.binary)
        self.proc = subprocess.Popen([str(self.binary), "--listen", listen, *args], stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._log, env=env)
        try:
            self._await_banner(listen.rsplit(":", 1)[0], start_timeout)
            if healthz:
                self._await_health()
        except BaseException:
            self.close()
            raise

    def _await_banner(self, host, timeout):
        marker = "listening on http://%s:" % host
        deadline = time.monotonic() + timeout
        while True:
            self._out.seek(0)
            out = self._out.read().decode(errors="replace")
            # Only a whole line: the port may still be on its way.
            self.banner = next((line for line in out.splitlines(keepends=True)
                                if marker in line and line.endswith("\n")), "")
            if self.banner:
                break
            if self.proc.poll() is not None:
                raise OcrdError("readlet-ocrd ended with %s before listening:\n%s%s"
                                % (self.proc.returncode, out, self.log()))
            if time.monotonic() > deadline:
                raise OcrdError("readlet-ocrd did not print %r within %ss:\n%s%s"
                                % (marker, timeout, out, self.log()))
            time.sleep(0.02)
        self.hostname = host
        self.port = int(self.banner.strip().rsplit(":", 1)[1])
        self.host = "%s:%d" % (host, self.port)
        self.url = "http://" + self.host

    def _await_health(self):
        # Straight to loopback, whatever proxy the environment names.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(self.url + "/healthz", timeout=10) as r:
            body = r.read()
        if r.status != 200 or body.strip() != b"ok":
            raise OcrdError("GET /healthz answered %s %r" % (r.status, body[:200]))

    def log(self):
        """Everything the service has logged so far (or until it was closed)."""
        if self._log.closed:
            return self.final_log
        self._log.seek(0)
        return self._log.read().decode(errors="replace")

    def request(self, method, path, body=None, headers=None, timeout=120):
        return request(self.port, method, path, body, headers, timeout, host=self.hostname)

    def raw(self, data, timeout=10, close_write=False):
        """Sends bytes as they are and returns all the service answers."""
        with socket.create_connection((self.hostname, self.port), timeout=timeout) as s:
            s.sendall(data)
            if close_write:
                s.shutdown(socket.SHUT_WR)
            out = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return out
                out += chunk

    def stop(self, sig=signal.SIGTERM, timeout=60):
        """Ends the service with `sig` and returns its exit code; kills it and
        raises OcrdError when it has not ended within `timeout` seconds."""
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(sig)
                try:
                    self.proc.wait(timeout)
                except subprocess.TimeoutExpired:
                    raise OcrdError("readlet-ocrd did not end within %ss of signal %d:\n%s"
                                    % (timeout, sig, self.log())) from None
            self.returncode = self.proc.returncode
            return self.returncode
        finally:
            self.close()

    def close(self):
        """Kills the service if it still runs and keeps its log."""
        proc = getattr(self, "proc", None)
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        if not self._log.closed:
            self.final_log = self.log()
            self._log.close()
        self._out.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            if exc[0] is None:
                self.stop()
        finally:
            self.close()
