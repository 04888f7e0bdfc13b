#!/usr/bin/env python3
"""Stand-in HTTP services on loopback for end-to-end tests.

Each `Service` listens on its own loopback address and port, records every
request byte for byte (verb as sent, target, raw header lines in order, raw
body) and answers with scripted replies. Raw sockets are used on purpose: a
ready-made HTTP server normalises header names and order, and rejects the
lower-case verbs WinHTTP puts on the wire.

In-process use:

    svc = Service("127.0.0.2", routes={"/ocr": Reply(body='{"a":1}')})
    with svc:
        ... run the program against svc.url ...
        req = svc.wait_for_requests(1)[0]

Standalone use (scripts, demo):

    standin.py --listen 127.0.0.3:18601 --script script.json --record-dir DIR

Script file format (JSON): {"routes": {"/path": reply-or-list}, "queue":
[reply, ...], "default": reply, "proxy": {"realm": "x", "credentials":
"user:pass"}}. A reply is an object with the keyword arguments of `Reply`
("body" is text, "body_b64" raw bytes in Base64).
"""

import argparse
import base64
import gzip
import json
import os
import signal
import socket
import socketserver
import sys
import threading
import time
import zlib
from urllib.parse import urlsplit

_MAX_HEAD = 1 << 20


class Reply:
    """One scripted answer.

    status, reason: the status line. headers: (name, value) pairs sent in
    this order. body: bytes, or text encoded with `charset` (default UTF-8).
    content_type: when given, a Content-Type header is added, with
    "; charset=..." when `charset` is given. encoding: "gzip" or "deflate"
    compresses the body and adds Content-Encoding. chunked: send the body
    with Transfer-Encoding: chunked. delay: seconds to wait before answering.
    action: "stall" never answers (holds the connection until the client
    gives up or the service stops), "close" closes the connection without an
    answer. close: send "Connection: close" and close after answering. raw:
    bytes sent verbatim in place of everything else.
    """

    def __init__(self, status=200, reason=None, headers=(), body=b"",
                 charset=None, content_type=None, encoding=None,
                 chunked=False, delay=0.0, action=None, close=False,
                 raw=None):
        if action not in (None, "stall", "close"):
            raise ValueError("unknown action %r" % (action,))
        if encoding not in (None, "gzip", "deflate"):
            raise ValueError("unknown encoding %r" % (encoding,))
        self.status = int(status)
        self.reason = reason if reason is not None else _REASONS.get(self.status, "Status")
        self.headers = [(str(n), str(v)) for n, v in headers]
        self.body = body
        self.charset = charset
        self.content_type = content_type
        self.encoding = encoding
        self.chunked = chunked
        self.delay = float(delay)
        self.action = action
        self.close = close
        self.raw = raw

    @classmethod
    def from_json(cls, obj):
        obj = dict(obj)
        if "body_b64" in obj:
            obj["body"] = base64.b64decode(obj.pop("body_b64"))
        if "raw_b64" in obj:
            obj["raw"] = base64.b64decode(obj.pop("raw_b64"))
        elif isinstance(obj.get("raw"), str):
            obj["raw"] = obj["raw"].encode("latin-1")
        return cls(**obj)

    def payload(self):
        """The body bytes as they go on the wire (encoded, compressed)."""
        body = self.body
        if isinstance(body, str):
            body = body.encode(self.charset or "utf-8")
        if self.encoding == "gzip":
            body = gzip.compress(body)
        elif self.encoding == "deflate":
            body = zlib.compress(body)  # HTTP "deflate" is the zlib format
        return body

    def to_bytes(self):
        if self.raw is not None:
            return self.raw
        body = self.payload()
        names = {n.lower() for n, _ in self.headers}
        lines = ["HTTP/1.1 %d %s" % (self.status, self.reason)]
        lines += ["%s: %s" % (n, v) for n, v in self.headers]
        if self.content_type is not None and "content-type" not in names:
            ct = self.content_type
            if self.charset:
                ct += "; charset=" + self.charset
            lines.append("Content-Type: " + ct)
        if self.encoding and "content-encoding" not in names:
            lines.append("Content-Encoding: " + self.encoding)
        if self.chunked:
            if "transfer-encoding" not in names:
                lines.append("Transfer-Encoding: chunked")
            wire = b""
            for i in range(0, len(body), 1000):
                part = body[i:i + 1000]
                wire += b"%x\r\n" % len(part) + part + b"\r\n"
            wire += b"0\r\n\r\n"
        else:
            if "content-length" not in names:
                lines.append("Content-Length: %d" % len(body))
            wire = body
        if self.close and "connection" not in names:
            lines.append("Connection: close")
        head = "\r\n".join(lines) + "\r\n\r\n"
        return head.encode("latin-1") + wire


_REASONS = {200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently",
            302: "Found", 400: "Bad Request", 401: "Unauthorized",
            403: "Forbidden", 404: "Not Found",
            407: "Proxy Authentication Required",
            500: "Internal Server Error", 502: "Bad Gateway",
            503: "Service Unavailable"}


class Request:
    """One recorded request, exactly as received."""

    def __init__(self, index, connection, raw_head, raw_body, body):
        self.index = index            # order of arrival at this service
        self.connection = connection  # requests on one connection share it
        self.raw_head = raw_head      # request line + header lines + CRLF CRLF
        self.raw_body = raw_body      # body bytes as sent (chunked framing kept)
        self.body = body              # body bytes with chunked framing removed
        self.tunnel = b""             # bytes sent through an accepted CONNECT
        head = raw_head.decode("latin-1")
        lines = head.split("\r\n") if "\r\n" in head else head.split("\n")
        self.request_line = lines[0]
        parts = self.request_line.split(" ")
        self.method = parts[0]
        self.target = parts[1] if len(parts) > 1 else ""
        self.version = parts[2] if len(parts) > 2 else ""
        self.header_lines = [ln for ln in lines[1:] if ln]
        self.headers = []
        for ln in self.header_lines:
            name, _, value = ln.partition(":")
            self.headers.append((name, value.strip()))
        # Origin form "/p?q", absolute form "http://h/p?q" (proxies), or
        # authority form "h:443" (CONNECT), which has no path.
        if self.target.startswith("/") or "://" in self.target:
            url = urlsplit(self.target)
            self.path, self.query = url.path or "/", url.query
        else:
            self.path, self.query = self.target, ""

    @property
    def raw(self):
        return self.raw_head + self.raw_body

    def header(self, name, default=None):
        """First value of a header, name matched case-insensitively."""
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return default

    def to_json(self):
        return {"index": self.index, "connection": self.connection,
                "method": self.method, "target": self.target,
                "path": self.path, "query": self.query,
                "version": self.version, "header_lines": self.header_lines,
                "body_b64": base64.b64encode(self.body).decode("ascii"),
                "tunnel_b64": base64.b64encode(self.tunnel).decode("ascii")}

    def __repr__(self):
        return "<Request %d %s %s>" % (self.index, self.method, self.target)


class _ConnectionClosed(Exception):
    pass


class _Conn:
    """Buffered reader over one accepted socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise _ConnectionClosed()
        self.buf += data

    def read_until(self, marks):
        while True:
            for mark in marks:
                pos = self.buf.find(mark)
                if pos >= 0:
                    end = pos + len(mark)
                    out, self.buf = self.buf[:end], self.buf[end:]
                    return out
            if len(self.buf) > _MAX_HEAD:
                raise _ConnectionClosed()
            self._fill()

    def read_exact(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read_line(self):
        return self.read_until([b"\r\n", b"\n"])


class Service:
    """A scripted HTTP service (or proxy) on one loopback address and port.

    routes: {target-or-path: Reply or [Reply, ...]}; a list is answered in
    order and its last entry repeats. queue: replies answered in order before
    any route. default: the answer when nothing matches (404).
    proxy_realm: when set, the service acts as a proxy that challenges every
    request without a matching Proxy-Authorization with 407 and
    `Proxy-Authenticate: Basic realm="..."`; proxy_credentials "user:pass"
    (optional) is the only accepted pair, otherwise any is accepted.
    record_dir: each request is also written there as NNN.json and NNN.raw.
    """

    def __init__(self, host="127.0.0.2", port=0, routes=None, queue=None,
                 default=None, proxy_realm=None, proxy_credentials=None,
                 record_dir=None):
        self.host = host
        self.routes = {k: (list(v) if isinstance(v, (list, tuple)) else [v])
                       for k, v in (routes or {}).items()}
        self.queue = list(queue or [])
        self.default = default or Reply(404, body=b"no route")
        self.proxy_realm = proxy_realm
        self.proxy_credentials = proxy_credentials
        self.record_dir = record_dir
        self.requests = []
        self._cond = threading.Condition()
        self._stop = threading.Event()
        self._socks = set()
        self._next_conn = 0
        service = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                service._serve_connection(self.request)

        class Server(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        self._server = Server((host, port), Handler)
        self.port = self._server.server_address[1]
        self._thread = None

    # -- life cycle ---------------------------------------------------------

    @property
    def address(self):
        return "%s:%d" % (self.host, self.port)

    @property
    def url(self):
        return "http://%s" % self.address

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._server.shutdown()
        self._server.server_close()
        with self._cond:
            socks = list(self._socks)
        for s in socks:  # releases stalled connections
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- script -------------------------------------------------------------

    def add_route(self, key, *replies):
        with self._cond:
            self.routes[key] = list(replies)

    def push(self, *replies):
        with self._cond:
            self.queue.extend(replies)

    def wait_for_requests(self, count, timeout=10.0):
        """The first `count` requests; raises TimeoutError when fewer came."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("%d of %d requests arrived at %s"
                                       % (len(self.requests), count, self.address))
                self._cond.wait(left)
            return list(self.requests[:count])

    def _pick(self, req):
        with self._cond:
            if self.queue:
                return self.queue.pop(0)
            keys = [req.target]
            if req.query:
                keys.append(req.path + "?" + req.query)
            keys.append(req.path)
            for key in keys:
                replies = self.routes.get(key)
                if replies:
                    return replies.pop(0) if len(replies) > 1 else replies[0]
            return self.default

    def _challenge(self, req):
        if self.proxy_realm is None:
            return None
        got = req.header("Proxy-Authorization")
        if got is not None:
            if self.proxy_credentials is None:
                return None
            want = "Basic " + base64.b64encode(
                self.proxy_credentials.encode("utf-8")).decode("ascii")
            if got == want:
                return None
        return Reply(407, headers=[("Proxy-Authenticate",
                                    'Basic realm="%s"' % self.proxy_realm)],
                     body=b"proxy authentication required")

    # -- wire ---------------------------------------------------------------

    def _record(self, conn_id, head, raw_body, body):
        with self._cond:
            req = Request(len(self.requests), conn_id, head, raw_body, body)
            self.requests.append(req)
            self._cond.notify_all()
        if self.record_dir:
            self._write_record(req)
        return req

    def _write_record(self, req):
        os.makedirs(self.record_dir, exist_ok=True)
        stem = os.path.join(self.record_dir, "%03d" % req.index)
        with open(stem + ".raw", "wb") as f:
            f.write(req.raw)
        tmp = stem + ".json.tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(req.to_json(), f, indent=1)
        os.replace(tmp, stem + ".json")  # readers never see half a record

    def _read_body(self, conn, head_req):
        te = (head_req.header("Transfer-Encoding") or "").lower()
        if "chunked" in te:
            raw, body = b"", b""
            while True:
                line = conn.read_line()
                raw += line
                size = int(line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while True:  # trailers up to the empty line
                        t = conn.read_line()
                        raw += t
                        if t in (b"\r\n", b"\n"):
                            return raw, body
                chunk = conn.read_exact(size)
                raw += chunk
                body += chunk
                raw += conn.read_line()
        length = int(head_req.header("Content-Length") or 0)
        data = conn.read_exact(length)
        return data, data

    def _serve_connection(self, sock):
        with self._cond:
            conn_id = self._next_conn
            self._next_conn += 1
            self._socks.add(sock)
        conn = _Conn(sock)
        try:
            while not self._stop.is_set():
                head = conn.read_until([b"\r\n\r\n", b"\n\n"])
                probe = Request(-1, conn_id, head, b"", b"")
                if (probe.header("Expect") or "").lower() == "100-continue":
                    sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
                raw_body, body = self._read_body(conn, probe)
                req = self._record(conn_id, head, raw_body, body)
                reply = self._challenge(req) or self._pick(req)
                if not self._answer(sock, conn, req, reply):
                    return
        except (_ConnectionClosed, OSError, ValueError):
            pass
        finally:
            with self._cond:
                self._socks.discard(sock)
            try:
                sock.close()
            except OSError:
                pass

    def _answer(self, sock, conn, req, reply):
        """Sends one reply; False when the connection is to end."""
        if reply.delay and self._stop.wait(reply.delay):
            return False
        if reply.action == "close":
            return False
        if reply.action == "stall":
            # Hold the line; the client's time-out or stop() ends it.
            while not self._stop.is_set():
                try:
                    conn._fill()
                except (_ConnectionClosed, OSError):
                    return False
            return False
        sock.sendall(reply.to_bytes())
        if req.method.upper() == "CONNECT" and 200 <= reply.status < 300:
            self._record_tunnel(conn, req)
            return False
        if reply.close:
            return False
        connection = (req.header("Connection") or "").lower()
        if req.version == "HTTP/1.0":
            return connection == "keep-alive"
        return connection != "close"

    def _record_tunnel(self, conn, req):
        # No upstream: keep what the client sends through the tunnel.
        req.tunnel += conn.buf
        conn.buf = b""
        while not self._stop.is_set():
            try:
                conn._fill()
            except (_ConnectionClosed, OSError):
                break
            with self._cond:
                req.tunnel += conn.buf
            conn.buf = b""
        if self.record_dir:
            self._write_record(req)


def refused_port(host="127.0.0.2"):
    """A port on `host` where nothing listens, so connecting is refused."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind((host, 0))
        return s.getsockname()[1]
    finally:
        s.close()


def load_script(path):
    with open(path, encoding="utf-8") as f:
        obj = json.load(f)

    def reply_list(v):
        return [Reply.from_json(r) for r in v] if isinstance(v, list) else [Reply.from_json(v)]

    kw = {"routes": {k: reply_list(v) for k, v in obj.get("routes", {}).items()},
          "queue": [Reply.from_json(r) for r in obj.get("queue", [])]}
    if "default" in obj:
        kw["default"] = Reply.from_json(obj["default"])
    proxy = obj.get("proxy")
    if proxy:
        kw["proxy_realm"] = proxy.get("realm", "standin")
        kw["proxy_credentials"] = proxy.get("credentials")
    return kw


def main(argv=None):
    ap = argparse.ArgumentParser(description="Scripted HTTP stand-in service")
    ap.add_argument("--listen", default="127.0.0.2:0", help="HOST:PORT (port 0 picks one)")
    ap.add_argument("--script", help="JSON script of replies")
    ap.add_argument("--record-dir", help="write each request there as NNN.json and NNN.raw")
    ap.add_argument("--proxy-realm", help="act as a proxy that challenges with 407 first")
    ap.add_argument("--proxy-credentials", help="user:pass accepted by the proxy")
    ap.add_argument("--ready-file", help="written with HOST:PORT once listening")
    args = ap.parse_args(argv)
    host, _, port = args.listen.rpartition(":")
    kw = load_script(args.script) if args.script else {}
    if args.proxy_realm:
        kw["proxy_realm"] = args.proxy_realm
    if args.proxy_credentials:
        kw["proxy_credentials"] = args.proxy_credentials
    svc = Service(host, int(port), record_dir=args.record_dir, **kw).start()
    done = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: done.set())
    if args.ready_file:
        with open(args.ready_file + ".tmp", "w") as f:
            f.write(svc.address + "\n")
        os.replace(args.ready_file + ".tmp", args.ready_file)
    print("listening %s" % svc.address, flush=True)
    done.wait()
    svc.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
