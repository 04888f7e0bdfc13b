"""A bounded load on loopback: 4 clients, 36 requests over the three
protocols against the default workers and queue. Every request ends with
the right text (a 503 is retried after its Retry-After), and the service is
still healthy afterwards."""
import json
import threading
import unittest

import ocrd_service as o
from varnsupport import Ocrd

CLIENTS = 4
ROUNDS = 3  # each round: one request of each protocol


class Load(unittest.TestCase):
    def test_clients_in_parallel(self):
        svc = Ocrd()
        try:
            picture = o.capture("bmp")
            expected = "\r\n".join(o.LINES)
            failures = []
            counts = {"ok": 0, "busy": 0}
            lock = threading.Lock()

            def retrying(call):
                for _ in range(20):
                    status, headers, body = call()
                    if status != 503:
                        return status, body
                    with lock:
                        counts["busy"] += 1
                    threading.Event().wait(float(headers["Retry-After"]))
                return status, body

            def baidu():
                status, body = retrying(lambda: svc.request("POST", "/aidemo", o.baidu_body(picture),
                                                            {"Content-Type": o.FORM}))
                words = [w["words"] for w in json.loads(body)["data"]["words_result"]] if status == 200 else body
                return "\r\n".join(words) if status == 200 else body

            def youdao():
                status, body = retrying(lambda: svc.request("POST", "/ocrapi1", o.youdao_body(picture),
                                                            {"Content-Type": o.FORM}))
                return body.decode() if status == 200 else body

            def sogou():
                status, address = svc.request("POST", "/pic/upload_pic.jsp", o.sogou_body(picture),
                                              o.multipart_headers())[::2]
                if status != 200:
                    return address
                status, body = retrying(lambda: svc.request("GET", "/pic/ocr/ocrOnline.jsp?query=" +
                                                            address.decode()))
                if status != 200:
                    return body
                pieces = [p.split('","frame"')[0] for p in body.decode().split('"content":"')[1:]]
                return "".join(pieces).replace("\\n", "\r\n").removesuffix("\r\n")

            def client():
                for _ in range(ROUNDS):
                    for call in (baidu, youdao, sogou):
                        text = call()
                        with lock:
                            if text == expected:
                                counts["ok"] += 1
                            else:
                                failures.append((call.__name__, text))

            threads = [threading.Thread(target=client) for _ in range(CLIENTS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(600)
            self.assertEqual(failures, [])
            self.assertEqual(counts["ok"], CLIENTS * ROUNDS * 3)
            self.assertEqual(svc.request("GET", "/healthz")[::2], (200, b"ok"))
        finally:
            self.assertEqual(svc.stop(), 0)


if __name__ == "__main__":
    unittest.main()
