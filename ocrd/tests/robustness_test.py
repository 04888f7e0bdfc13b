"""readlet-ocrd under slow clients, hostile requests and picture bombs, on
loopback. Each attack runs while another client (another loopback address,
so the per-client cap is not its) asks for /healthz and one recognition,
which must both succeed."""
import contextlib
import json
import re
import selectors
import signal
import socket
import struct
import subprocess
import threading
import time
import unittest

import ocrd_service as o
from varnsupport import Ocrd, request

ATTACKER = "127.0.0.3"
BYSTANDER = "127.0.0.2"
FORM = o.FORM.encode()


def connect(port, source=ATTACKER, timeout=10):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))


def read_all(s):
    out = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return out
            out += chunk
    except ConnectionResetError:
        return out


def send_quietly(s, data):
    """Sends what the service still takes; it may close at any point."""
    try:
        s.sendall(data)
        return True
    except OSError:
        return False


def status_of(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/1.1 ") else None


def whole_answer(raw):
    """(status, headers by lower-case name, body) when `raw` is one whole
    HTTP answer and nothing more; None while any of it is missing."""
    head, blank, rest = raw.partition(b"\r\n\r\n")
    if not blank or not head.startswith(b"HTTP/1.1 "):
        return None
    lines = head.decode("latin-1").split("\r\n")
    headers = {name.strip().lower(): value.strip() for name, _, value in (line.partition(":") for line in lines[1:])}
    if int(headers.get("content-length", -1)) != len(rest):
        return None
    return int(lines[0].split(" ")[1]), headers, rest


class Listener:
    """Reads sockets as the service writes to them and ends them. For each it
    keeps what came, the error that ended it (a reset) and the round of
    select in which its first byte and its end were seen: what one round saw
    came in an unknown order, what an earlier round saw came first."""

    def __init__(self, socks):
        self.selector = selectors.DefaultSelector()
        self.seen = {}
        self.round = 0
        for s in socks:
            s.setblocking(False)
            self.selector.register(s, selectors.EVENT_READ)
            self.seen[s] = {"data": b"", "error": None, "first": None, "end": None}

    def until(self, enough, limit=60):
        """Reads until `enough()` holds or every socket has ended, for at most `limit` seconds."""
        deadline = time.monotonic() + limit
        while self.selector.get_map() and not enough() and time.monotonic() < deadline:
            self.round += 1
            for key, _ in self.selector.select(max(0.0, deadline - time.monotonic())):
                self.read(key.fileobj)

    def read(self, s):
        got = self.seen[s]
        try:
            chunk = s.recv(65536)
        except BlockingIOError:
            return
        except OSError as e:
            chunk, got["error"] = b"", e
        if chunk:
            got["data"] += chunk
            got["first"] = got["first"] or self.round
        else:
            # Closed at once, as a client does once the service has ended it.
            got["end"] = self.round
            self.selector.unregister(s)
            s.close()

    def answer(self, s):
        return whole_answer(self.seen[s]["data"])


def jpeg(height, width, scans, progressive=True):
    """A JPEG's marker skeleton: a frame header and `scans` empty scans."""
    frame = struct.pack(">BHHB", 8, height, width, 1) + bytes((1, 0x11, 0))
    out = b"\xff\xd8" + (b"\xff\xc2" if progressive else b"\xff\xc0") + struct.pack(">H", 2 + len(frame)) + frame
    scan = bytes((1, 1, 0, 0, 0, 0))
    for _ in range(scans):
        out += b"\xff\xda" + struct.pack(">H", 2 + len(scan)) + scan + b"\x00\xff\x00\x12"
    return out + b"\xff\xd9"


def assertStoppedInTime(test, svc):
    """The service stopped by a signal within its deadline, without giving up on anything."""
    stops = [line.split(" event=stop ", 1)[1] for line in svc.log().splitlines() if " event=stop " in line]
    test.assertEqual(stops, ["reason=signal"])


class Attacks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Ocrd("--workers", "1", "--max-body-mb", "1", "--read-timeout", "2", "--idle-timeout", "1",
                            "--min-body-rate", "16", "--max-connections", "120", "--max-per-client", "60")
        cls.picture = o.capture("png")

    @classmethod
    def tearDownClass(cls):
        assert cls.svc.stop() == 0

    def request(self, method, path, body=None, headers=None):
        return request(self.svc.port, method, path, body, headers, timeout=60, source=BYSTANDER)[::2]

    def assertServing(self):
        self.assertEqual(self.request("GET", "/healthz"), (200, b"ok"))
        status, body = self.request("POST", "/aidemo", o.baidu_body(self.picture), {"Content-Type": o.FORM})
        self.assertEqual(status, 200, body)
        self.assertEqual([w["words"] for w in json.loads(body)["data"]["words_result"]], o.LINES)

    def exchange(self, data, source=ATTACKER):
        with connect(self.svc.port, source) as s:
            send_quietly(s, data)
            return read_all(s)

    def test_slow_and_idle_connections_cost_nobody_else(self):
        # Ten heads trickled a byte at a time, and fifty connections that never speak.
        idle = [connect(self.svc.port) for _ in range(50)]
        trickling = [connect(self.svc.port) for _ in range(10)]
        stop = threading.Event()

        def trickle():
            head = b"GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 200
            for i in range(len(head)):
                if stop.is_set() or not all(send_quietly(s, head[i:i + 1]) for s in trickling):
                    return
                time.sleep(0.2)
        t = threading.Thread(target=trickle)
        t.start()
        try:
            self.assertServing()
            # The head time is 2 s: every one of them is let go, with at most a 408.
            for s in idle + trickling:
                reply = read_all(s)
                self.assertIn(status_of(reply), (None, 408), reply)
        finally:
            stop.set()
            t.join()
            for s in idle + trickling:
                s.close()
        self.assertServing()

    def test_idle_keep_alive_is_closed(self):
        with connect(self.svc.port) as s:
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
            reply = read_all(s)  # ends only when the service closes (idle time 1 s)
        self.assertTrue(reply.startswith(b"HTTP/1.1 200 "), reply)
        self.assertTrue(reply.endswith(b"ok"), reply)

    def test_heads_beyond_the_limits(self):
        fields = b"".join(b"X-F%d: v\r\n" % i for i in range(99))
        cases = [
            # (name, request, status)
            ("request line", b"GET /healthz?" + b"a" * 70000 + b" HTTP/1.1\r\nHost: x\r\n\r\n", 414),
            ("head bytes", b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + b"X-Big: " + b"b" * 17000 + b"\r\n\r\n", 431),
            ("fields", b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + fields + b"X-Last: v\r\nX-More: v\r\n\r\n", 431),
            ("a million fields", b"GET /healthz HTTP/1.1\r\n" + b"X: y\r\n" * 1000000 + b"\r\n", 431),
            ("100 fields are fine", b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + fields + b"\r\n", 200),
            ("not HTTP", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\0" * 40 + b"\r\n\r\n", 400),
        ]
        for name, data, status in cases:
            with self.subTest(name):
                self.assertEqual(status_of(self.exchange(data)), status)
        self.assertServing()

    def test_bodies_refused_from_the_head(self):
        big = 100 << 20
        chunked = b"\r\nTransfer-Encoding: chunked\r\n\r\n"
        cases = [
            # (name, head, status)
            ("chunked body to /healthz", b"GET /healthz HTTP/1.1\r\nHost: x" + chunked, 413),
            ("length to /healthz", b"GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % big, 413),
            ("POST to /healthz", b"POST /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n", 405),
            ("unknown address", b"POST /upload HTTP/1.1\r\nHost: x" + chunked, 404),
            ("gzip form", b"POST /aidemo HTTP/1.1\r\nHost: x\r\nContent-Type: " + FORM +
             b"\r\nContent-Encoding: gzip\r\nContent-Length: 199000\r\n\r\n", 415),
            ("declared over the limit", b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + FORM +
             b"\r\nContent-Length: %d\r\n\r\n" % big, 413),
            ("declared over the limit, waiting to continue", b"POST /pic/upload_pic.jsp HTTP/1.1\r\nHost: x\r\n"
             b"Content-Type: multipart/form-data; boundary=b\r\nExpect: 100-continue\r\nContent-Length: %d\r\n\r\n"
             % big, 413),
        ]
        for name, head, status in cases:
            with self.subTest(name):
                with connect(self.svc.port) as s:
                    s.sendall(head)
                    # The answer comes with no byte of the body sent; then the
                    # rest would be dropped unread and the connection closed.
                    reply = read_all(s)
                self.assertEqual(status_of(reply), status, reply)
                self.assertNotIn(b"100 Continue", reply)
        self.assertServing()

    def test_bodies_counted_as_they_arrive(self):
        chunk = b"A" * 65536
        cases = [
            ("chunked form", b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + FORM +
             b"\r\nTransfer-Encoding: chunked\r\n\r\n"),
            ("chunked multipart", b"POST /pic/upload_pic.jsp HTTP/1.1\r\nHost: x\r\nContent-Type: "
             b"multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\n"),
        ]
        for name, head in cases:
            with self.subTest(name):
                with connect(self.svc.port) as s:
                    s.sendall(head)
                    for _ in range(48):  # 3 MB offered against 1 MB
                        if not send_quietly(s, b"%x\r\n" % len(chunk) + chunk + b"\r\n"):
                            break
                    reply = read_all(s)
                # Refused once past the limit, or cut off where it stood.
                self.assertIn(status_of(reply), (413, None), reply)
                self.assertNotEqual(reply[:12], b"HTTP/1.1 200")
        self.assertServing()

    def test_a_body_slower_than_the_minimum_rate_is_let_go(self):
        head = (b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + FORM + b"\r\nContent-Length: 500000\r\n\r\n")
        with connect(self.svc.port, timeout=30) as s:
            s.sendall(head + b"imgBase=")
            sent = 0
            # 2 s to begin, then 16 KiB/s: 1 KiB every 0.2 s falls behind.
            while sent < 100 and send_quietly(s, b"A" * 1024):
                sent += 1
                s.settimeout(0.2)
                try:
                    if s.recv(1, socket.MSG_PEEK) is not None:
                        break
                except socket.timeout:
                    pass
            s.settimeout(30)
            reply = read_all(s)
        self.assertIn(status_of(reply), (408, None), reply)
        self.assertLess(sent, 100)
        self.assertServing()

    def test_continue_is_sent_for_a_body_that_fits(self):
        body = o.youdao_body(self.picture)
        with connect(self.svc.port, timeout=60) as s:
            s.sendall(b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + FORM +
                      b"\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: %d\r\n\r\n" % len(body))
            self.assertEqual(s.recv(25), b"HTTP/1.1 100 Continue\r\n\r\n")
            s.sendall(body)
            reply = read_all(s)
        self.assertTrue(reply.startswith(b"HTTP/1.1 200 "), reply)
        self.assertTrue(reply.endswith("\r\n".join(o.LINES).encode()), reply)

    def test_connections_beyond_a_clients_share_are_closed(self):
        mine = [connect(self.svc.port) for _ in range(60)]
        try:
            time.sleep(0.3)
            # The 61st of one address is closed at once, unanswered.
            with connect(self.svc.port) as extra:
                extra.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
                self.assertEqual(read_all(extra), b"")
            self.assertServing()  # another address still has its share
            # The whole service takes 120: the rest come from a third address.
            others = [connect(self.svc.port, "127.0.0.4") for _ in range(60)]
            try:
                time.sleep(0.3)
                with connect(self.svc.port, "127.0.0.5") as extra:
                    extra.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
                    self.assertEqual(read_all(extra), b"")
            finally:
                for s in others:
                    s.close()
        finally:
            for s in mine:
                s.close()
        time.sleep(0.3)
        self.assertServing()

    def test_pictures_other_than_bmp_png_jpeg_are_never_decoded(self):
        claims = struct.pack("<HH", 20000, 20000)
        cases = [
            # (name, picture, status)
            ("GIF claiming 20000 x 20000", b"GIF89a" + claims + b"\x80\0\0" + b"\0" * 146000, 415),
            ("TIFF", b"II*\0\x08\0\0\0" + b"\0" * 64, 415),
            ("WebP", b"RIFF\x24\0\0\0WEBPVP8 " + b"\0" * 64, 415),
            ("PNM", b"P6\n20000 20000\n255\n" + b"\0" * 64, 415),
            ("JPEG 2000", b"\0\0\0\x0cjP  \r\n\x87\n" + b"\0" * 64, 415),
            ("JPEG claiming 60000 x 60000", jpeg(60000, 60000, 1, progressive=False), 413),
            ("progressive JPEG with 500 scans", jpeg(64, 64, 500), 413),
            ("JPEG without a frame", b"\xff\xd8\xff\xd9", 400),
            ("PNG without its header chunk", b"\x89PNG\r\n\x1a\n" + b"\0" * 16, 400),
        ]
        for name, picture, status in cases:
            with self.subTest(name):
                got, reply = self.request("POST", "/aidemo", o.baidu_body(picture), {"Content-Type": o.FORM})
                self.assertEqual(got, status, reply)
                got, reply = self.request("POST", "/pic/upload_pic.jsp", o.sogou_body(picture), o.multipart_headers())
                self.assertEqual(got, status, reply)
        self.assertServing()

    def test_a_progressive_jpeg_of_sane_make_is_read(self):
        # The capture saved by Pillow with progressive=True (quality 95).
        picture = (o.DATA / "capture-progressive.jpg").read_bytes()
        self.assertGreater(picture.count(b"\xff\xda"), 5)
        status, body = self.request("POST", "/aidemo", o.baidu_body(picture), {"Content-Type": o.FORM})
        self.assertEqual(status, 200, body)
        self.assertEqual([w["words"] for w in json.loads(body)["data"]["words_result"]], o.LINES)


class Deadline(unittest.TestCase):
    # 64 lines 1600 pixels long, each read as a box of its own: about 11 s
    # of a Release build's work on a busy 2-core machine, 8 s for half as
    # long lines; the capture alone takes a tenth of the 2 s.
    def test_a_recognition_past_its_deadline_fails_and_frees_the_worker(self):
        svc = Ocrd("--workers", "1", "--recognition-timeout", "2")
        try:
            big = o.tiled_capture(8, 32)
            for path, body, field in (("/aidemo", o.baidu_body(big), b"words_result"),
                                      ("/ocrapi1", o.youdao_body(big), None)):
                with self.subTest(path):
                    status, _, reply = svc.request("POST", path, body, {"Content-Type": o.FORM})
                    self.assertEqual(status, 500, reply)
                    # Nothing the worker would take for recognised text.
                    if field:
                        self.assertNotIn(field, reply)
                    else:
                        self.assertEqual(reply, b"")
            status, _, reply = svc.request("POST", "/ocrapi1", o.youdao_body(o.capture("bmp")),
                                           {"Content-Type": o.FORM})
            self.assertEqual((status, reply.decode()), (200, "\r\n".join(o.LINES)))
        finally:
            self.assertEqual(svc.stop(), 0)


class LifeCycle(unittest.TestCase):
    def test_a_second_instance_on_a_taken_address_exits(self):
        svc = Ocrd("--workers", "1")
        try:
            r = subprocess.run([o.BINARY, "--listen", svc.host, "--workers", "1"], capture_output=True, timeout=120)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"already in use", r.stderr)
            self.assertEqual(svc.request("GET", "/healthz")[::2], (200, b"ok"))
        finally:
            self.assertEqual(svc.stop(), 0)

    def test_sigterm_ends_the_service_whatever_clients_do(self):
        svc = Ocrd("--workers", "1", "--metrics", "on")
        big = o.tiled_capture(4, 8)
        with contextlib.ExitStack() as stack:
            # A client that asks for more than the socket buffers hold and
            # reads none of it, so that the service's write to it stalls
            # (first: the rest gives the service time to get there).
            stalled = stack.enter_context(socket.socket())
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            stalled.bind((ATTACKER, 0))
            stalled.connect(("127.0.0.1", svc.port))
            stalled.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n" * 1000)
            # A head trickling in, a body trickling in, a long recognition
            # under way and an idle keep-alive connection.
            head = stack.enter_context(connect(svc.port))
            head.sendall(b"GET /healthz HTTP/1.1\r\n")
            body = stack.enter_context(connect(svc.port))
            body.sendall(b"POST /ocrapi1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + FORM +
                         b"\r\nContent-Length: 100000\r\n\r\nimgBase=")
            idle = stack.enter_context(connect(svc.port))
            idle.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
            busy = stack.enter_context(connect(svc.port, timeout=60))
            request = o.baidu_body(big)
            busy.sendall(b"POST /aidemo HTTP/1.1\r\nHost: x\r\nContent-Type: " + FORM +
                         b"\r\nContent-Length: %d\r\n\r\n" % len(request) + request)
            time.sleep(1.5)  # the recognition has begun
            svc.proc.send_signal(signal.SIGTERM)
            # Bounded well above the service's own 5 s, for slow test machines.
            self.assertEqual(svc.proc.wait(15), 0)
            assertStoppedInTime(self, svc)
            # The trickling requests can never be answered 200; the recognition
            # may finish within the grace period or be cancelled, whichever
            # this machine's speed gives, but it is answered and never holds
            # the exit.
            for s in (head, body):
                self.assertNotEqual(read_all(s)[:12], b"HTTP/1.1 200")
            self.assertIn(status_of(read_all(busy)), (200, 503))
        svc.stop()


def post(path, body, content_type=o.FORM):
    return (b"POST %s HTTP/1.1\r\nHost: x\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
            % (path.encode(), content_type.encode(), len(body)) + body)


class StopWithRequests(unittest.TestCase):
    """What a SIGTERM does to requests already sent: each is answered, with
    its reply or with a 503 its client reads as "try again", and never with
    a closed connection; a connection without a request is closed at once."""

    # Per protocol: the request for a picture as the worker sends it, what
    # a reply to it holds, and the body of its 503 (Errors.cpp).
    PROTOCOLS = [
        ("baidu", lambda picture, address: post("/aidemo", o.baidu_body(picture)),
         lambda body: json.loads(body)["data"]["words_result"] != [],
         lambda body: "请求Demo过于频繁" in json.loads(body)["error_msg"]),
        ("youdao", lambda picture, address: post("/ocrapi1", o.youdao_body(picture)),
         lambda body: body != b"",
         lambda body: body == b""),
        ("sogou", lambda picture, address: b"GET /pic/ocr/ocrOnline.jsp?query=%s HTTP/1.1\r\nHost: x\r\n\r\n"
         % address,
         lambda body: body.startswith(b'{"success":1,"result":['),
         lambda body: body == o.RETRY_NOTICE),
    ]

    @classmethod
    def setUpClass(cls):
        # 32 lines, each a box of its own: several seconds of a worker's
        # time, longer than the 2 s grace. At its end every request still
        # with the workers is refused at once, whatever network run its
        # worker is in (a busy machine makes the detector's one run outlast
        # what is left of the service's deadline); the run is interrupted
        # and its result dropped.
        cls.big = o.tiled_capture(4, 16)

    def start(self, stack):
        svc = Ocrd("--workers", "2", "--queue", "4", "--recognition-timeout", "120", "--metrics", "on")
        stack.callback(svc.close)
        return svc

    def requests(self, svc, picture, count):
        """`count` requests for the picture, the protocols in turn: (protocol, bytes)."""
        status, _, address = svc.request("POST", "/pic/upload_pic.jsp", o.sogou_body(picture),
                                         o.multipart_headers())
        self.assertEqual(status, 200, address)
        made = [(p, p[1](picture, address)) for p in self.PROTOCOLS]
        return [made[i % len(made)] for i in range(count)]

    def idle_connection(self, svc, stack):
        """A kept-alive connection that has had its answer and says no more."""
        s = stack.enter_context(connect(svc.port))
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
        listener = Listener([s])
        listener.until(lambda: listener.answer(s) is not None)
        self.assertEqual(listener.answer(s)[::2], (200, b"ok"))
        return s

    def await_load(self, svc, busy, queued):
        deadline = time.monotonic() + 120
        while True:
            _, _, text = svc.request("GET", "/metrics")
            values = dict(line.split(" ", 1) for line in text.decode().splitlines() if not line.startswith("#"))
            if (values["readlet_ocrd_workers_busy"], values["readlet_ocrd_queue_length"]) == (str(busy), str(queued)):
                return
            self.assertLess(time.monotonic(), deadline, text)
            time.sleep(0.05)

    def assertAnswered(self, protocol, data):
        """One whole answer: a reply, or a 503 in the protocol's shape. Its status and headers."""
        name, _, replied, try_again = protocol
        answer = whole_answer(data)
        self.assertIsNotNone(answer, (name, data[:300]))
        status, headers, body = answer
        self.assertIn(status, (200, 503), (name, answer))
        if status == 503:
            self.assertEqual(headers.get("retry-after"), "2", (name, answer))
        self.assertTrue((replied if status == 200 else try_again)(body), (name, answer))
        return status, headers

    def assertAnsweredAndClosed(self, protocol, got):
        """Answered, and then the connection ended by the service, not reset."""
        status, headers = self.assertAnswered(protocol, got["data"])
        self.assertEqual(headers.get("connection"), "close", (protocol[0], got))
        self.assertClosed(got, got["data"])
        return status

    def assertClosed(self, got, data):
        """Ended by the service, not reset, with nothing after `data`."""
        self.assertEqual(got["data"], data)
        self.assertIsNone(got["error"], got)
        self.assertIsNotNone(got["end"], got)

    def assertStopped(self, svc):
        # Bounded well above the service's own 5 s, for slow test machines.
        self.assertEqual(svc.proc.wait(15), 0)
        assertStoppedInTime(self, svc)

    def assertLoggedAsAnswered(self, svc, answered):
        """The log holds one record for each request of ATTACKER's, with the
        status its client read: what a worker hands back for a request the
        stop has answered already is dropped, neither written nor logged.
        `answered`: (request bytes, status) for each."""
        record = re.compile(r" event=access client=%s method=\S+ path=(\S+) mode=\S+ status=(\d+) " % ATTACKER)
        logged = [m.groups() for m in map(record.search, svc.log().splitlines()) if m]
        sent = [(data.split(b" ", 2)[1].split(b"?")[0].decode(), str(status)) for data, status in answered]
        self.assertEqual(sorted(logged), sorted(sent))

    def test_requests_waiting_for_a_worker_at_sigterm_are_answered(self):
        # Sent at once to two workers with a queue of four: two run, the
        # rest wait, any beyond that are refused at once.
        for sent, refused in ((8, 2), (4, 0)):
            with self.subTest(requests=sent), contextlib.ExitStack() as stack:
                svc = self.start(stack)
                sending = self.requests(svc, self.big, sent)
                idle = self.idle_connection(svc, stack)
                socks = [stack.enter_context(connect(svc.port, timeout=60)) for _ in sending]
                senders = [threading.Thread(target=s.sendall, args=(data,)) for s, (_, data) in zip(socks, sending)]
                for t in senders:
                    t.start()
                for t in senders:
                    t.join()
                self.await_load(svc, busy=2, queued=sent - 2 - refused)
                listener = Listener(socks + [idle])
                listener.until(lambda: sum(listener.answer(s) is not None for s in socks) >= refused)
                before = [s for s in socks if listener.answer(s) is not None]
                # What each connection has had: no more may come to these.
                quiet = {s: listener.seen[s]["data"] for s in before + [idle]}
                for s, (protocol, _) in zip(socks, sending):
                    if s in before:
                        self.assertEqual(self.assertAnswered(protocol, listener.seen[s]["data"])[0], 503)

                svc.proc.send_signal(signal.SIGTERM)
                listener.until(lambda: False)
                after = {}
                for s, (protocol, _) in zip(socks, sending):
                    if s not in before:
                        after[s] = self.assertAnsweredAndClosed(protocol, listener.seen[s])
                # Those answered before the signal, and the idle connection,
                # had nothing more to say and were closed without a word.
                for s, data in quiet.items():
                    self.assertClosed(listener.seen[s], data)
                # The pictures outlast the grace: the stop cut some short, and
                # the idle connection was closed before that, not with them.
                cut = [listener.seen[s]["first"] for s, status in after.items() if status == 503]
                self.assertTrue(cut, after)
                self.assertLess(listener.seen[idle]["end"], min(cut))
                self.assertStopped(svc)
                statuses = {s: 503 for s in before} | after
                self.assertLoggedAsAnswered(svc, [(b"GET /healthz ", 200)] +
                                            [(data, statuses[s]) for s, (_, data) in zip(socks, sending)])

    def test_requests_the_service_has_not_read_at_sigterm_are_answered(self):
        # The service is paused while the clients send, so the kernel holds
        # their requests: on connections in the listen backlog, and on kept-
        # alive ones whose next request the service was waiting for. The
        # signal comes with the service's return, before or after it reads
        # them; idle connections, in the backlog or not, say nothing.
        with contextlib.ExitStack() as stack:
            svc = self.start(stack)
            # One request of each protocol on a kept-alive connection, one on a new one.
            sending = self.requests(svc, o.capture("bmp"), 2 * len(self.PROTOCOLS))
            kept = [self.idle_connection(svc, stack) for _ in range(len(self.PROTOCOLS) + 1)]
            svc.proc.send_signal(signal.SIGSTOP)
            stack.callback(svc.proc.send_signal, signal.SIGCONT)
            socks = kept[1:] + [stack.enter_context(connect(svc.port, timeout=60)) for _ in self.PROTOCOLS]
            for s, (_, data) in zip(socks, sending):
                s.setblocking(True)
                s.sendall(data)
            idle = [kept[0], stack.enter_context(connect(svc.port))]
            listener = Listener(socks + idle)
            svc.proc.send_signal(signal.SIGTERM)
            svc.proc.send_signal(signal.SIGCONT)
            listener.until(lambda: False)
            self.assertStopped(svc)
            statuses = [self.assertAnsweredAndClosed(protocol, listener.seen[s])
                        for s, (protocol, _) in zip(socks, sending)]
            for s in idle:
                self.assertClosed(listener.seen[s], b"")
            self.assertLoggedAsAnswered(svc, [(b"GET /healthz ", 200)] * len(kept) +
                                        [(data, status) for (_, data), status in zip(sending, statuses)])


if __name__ == "__main__":
    unittest.main()
