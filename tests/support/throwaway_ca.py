"""A throwaway certificate authority for the signing tests: made by openssl in
a folder the test owns and gone with it, never checked in. It issues the
code-signing certificate a release is signed with, and the unusable kinds of
material that signing must refuse.

    ca = ThrowawayCA(folder)
    env = ca.env()                      # VARN_SIGN_CERT, VARN_SIGN_KEY, VARN_SIGN_CA
    ca.sign(program, signed, when)      # through scripts/authenticode.py, as the release does
    cert, key = ca.issue("other", eku="serverAuth")
    with ca.time_stamp_server() as url: ...   # an RFC 3161 server on loopback
"""

import contextlib
import http.server
import importlib.util
import os
import subprocess
import sys
import threading
from pathlib import Path

AUTHENTICODE = Path(__file__).resolve().parents[2] / "scripts" / "authenticode.py"
SIGN_VARIABLES = ("VARN_SIGN_CERT", "VARN_SIGN_KEY", "VARN_SIGN_PKCS12", "VARN_SIGN_PASS_FILE", "VARN_SIGN_CA")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdin=subprocess.DEVNULL, capture_output=True)


class ThrowawayCA:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.ca = self.folder / "ca.pem"
        self.ca_key = self.folder / "ca.key"
        openssl("req", "-x509", "-newkey", "rsa:2048", "-noenc", "-keyout", self.ca_key.name, "-out", self.ca.name,
                "-days", "30", "-subj", "/CN=Varn Throwaway Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                cwd=self.folder)
        self.cert, self.key = self.issue("signer")
        # What a studio's VARN_SIGN_CERT holds: its certificate, then the chain.
        self.chain = self.folder / "signer-chain.pem"
        self.chain.write_bytes(self.cert.read_bytes() + self.ca.read_bytes())

    def issue(self, name, eku="codeSigning", key="rsa:2048"):
        """A certificate NAME.pem and its key NAME.key, issued by this CA;
        eku=None leaves the extended key usage out."""
        cert, csr, ext = (self.folder / (name + suffix) for suffix in (".pem", ".csr", ".ext"))
        key_path = self.folder / (name + ".key")
        algorithm = ["-newkey", key] if key.startswith("rsa") else ["-newkey", "ec", "-pkeyopt",
                                                                     "ec_paramgen_curve:" + key]
        openssl("req", *algorithm, "-noenc", "-keyout", key_path.name, "-out", csr.name, "-subj",
                "/CN=Varn Test " + name, cwd=self.folder)
        ext.write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n" +
                       ("extendedKeyUsage=%s\n" % eku if eku else ""))
        openssl("x509", "-req", "-in", csr.name, "-CA", self.ca.name, "-CAkey", self.ca_key.name, "-CAcreateserial",
                "-days", "30", "-extfile", ext.name, "-out", cert.name, cwd=self.folder)
        return cert, key_path

    def pkcs12(self, name, password):
        """The signer's certificate, chain and key in NAME.p12, locked with
        password (bytes), which NAME.pass holds on one line."""
        pass_file, p12 = self.folder / (name + ".pass"), self.folder / (name + ".p12")
        pass_file.write_bytes(password + b"\n")
        openssl("pkcs12", "-export", "-in", self.cert.name, "-inkey", self.key.name, "-certfile", self.ca.name,
                "-out", p12.name, "-passout", "file:" + pass_file.name, cwd=self.folder)
        return p12, pass_file

    @contextlib.contextmanager
    def time_stamp_server(self):
        """An RFC 3161 time-stamp server on loopback (openssl ts answers),
        its certificate issued by this CA; yields its address."""
        cert, key = self.issue("tsa", eku="critical,timeStamping")
        config = self.folder / "tsa.cnf"
        (self.folder / "tsa.serial").write_text("01\n")
        config.write_text("[tsa]\ndefault_tsa = this\n[this]\nserial = %s\nsigner_digest = sha256\n"
                          "default_policy = 1.2.3.4.1\ndigests = sha256\ness_cert_id_alg = sha256\n"
                          % (self.folder / "tsa.serial"))

        class Answer(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(["openssl", "ts", "-reply", "-queryfile", "/dev/stdin", "-inkey", str(key),
                                        "-signer", str(cert), "-config", str(config), "-out", "/dev/stdout"],
                                       input=query, capture_output=True).stdout
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            yield "http://127.0.0.1:%d/" % server.server_port
        finally:
            server.shutdown()
            server.server_close()
            thread.join()

    def env(self, base=None, **settings):
        """base (the process's environment by default) with every signing
        variable replaced: the PEM signer and this CA unless settings say
        otherwise (a value None leaves a variable out)."""
        env = {k: v for k, v in (os.environ if base is None else base).items() if k not in SIGN_VARIABLES}
        chosen = {"VARN_SIGN_CERT": self.chain, "VARN_SIGN_KEY": self.key, "VARN_SIGN_CA": self.ca}
        chosen.update(settings)
        env.update({k: str(v) for k, v in chosen.items() if v is not None})
        return env

    def sign(self, program, signed, when, **settings):
        """Signs program into signed as scripts/release does, with time
        `when` (seconds since 1970)."""
        done = subprocess.run([sys.executable, str(AUTHENTICODE), "sign", "--time", str(when), str(program),
                               str(signed)], env=self.env(**settings), capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("signing %s failed: %s" % (program, done.stderr))


def authenticode():
    """scripts/authenticode.py as a module, for its reading of PE files."""
    spec = importlib.util.spec_from_file_location("authenticode", AUTHENTICODE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
