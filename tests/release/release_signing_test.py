"""scripts/release --sign and --verify, from clean clones of the checked-out
commit, with a throwaway CA and code-signing certificate made here.

Two clean clones, one build each: clone A signs a release (--sign), clone B
verifies it (--verify), and B's build, which is what --sign would build
there, signed as --sign signs, must give A's bytes. Every other check reuses
those two builds: the failures stop before anything is built, and the key
material is tried on programs already built.

    release_signing_test.py     (VARN_SOURCE_DIR: the checkout; exit 77 when skipped)

On a checkout with uncommitted changes (no commit to build) it reports
skipped."""

import hashlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from throwaway_ca import AUTHENTICODE, ThrowawayCA, authenticode

SKIP = 77
PROGRAMS = ("Readlet.exe", "Varnkit.exe")
PASSWORD = b"correct horse 7 \xc3\xa9"

pe = authenticode()


def git(folder, *args):
    return subprocess.run(["git", "-C", str(folder), *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def flip(data, at):
    changed = bytearray(data)
    changed[at] ^= 0x01
    return changed


def with_checksum(data):
    """data with its PE checksum made right again, as a careful forger would."""
    at = pe.layout(data).checksum_at
    data = bytearray(data)
    data[at:at + 4] = pe.checksum(data, at).to_bytes(4, "little")
    return bytes(data)


def section_offset(data, name):
    """File offset of a section's raw data."""
    u16, u32 = pe._u16, pe._u32
    header = u32(data, 0x3C) + 4
    table = header + 20 + u16(data, header + 16)
    for i in range(u16(data, header + 2)):
        at = table + 40 * i
        if data[at:at + 8].rstrip(b"\0") == name:
            return u32(data, at + 20)
    raise AssertionError("no section %r" % name)


class SignedReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        source = Path(os.environ["VARN_SOURCE_DIR"])
        if git(source, "status", "--porcelain", "--untracked-files=no"):
            raise unittest.SkipTest("the checkout has uncommitted changes, so no commit says what a release holds")
        cls.head = git(source, "rev-parse", "HEAD")
        cls.when = int(git(source, "log", "-1", "--format=%ct"))
        cls.tmp = tempfile.TemporaryDirectory(prefix="varn-release-signing.")
        cls.work = Path(cls.tmp.name)
        try:
            cls.ca = ThrowawayCA(cls.work / "ca")
            # Folders of different names and depths: paths differ, the bytes must not.
            cls.a, cls.b = cls.work / "a", cls.work / "second" / "b"
            for clone in (cls.a, cls.b):
                subprocess.run(["git", "clone", "-q", "--no-local", str(source), str(clone)], check=True)
                git(clone, "checkout", "-q", "--detach", cls.head)
            cls.dist = cls.a / "dist"
            signed = cls.release(cls.a, "--sign")
            if signed.returncode != 0:
                raise AssertionError("release --sign failed:\n" + signed.stdout[-3000:])
            cls.verified = cls.release(cls.b, "--verify", str(cls.dist))
            cls.rebuilt = cls.b / "build" / "verify" / "bin"
        except BaseException:
            cls.tmp.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def release(cls, clone, *args, env=None):
        """scripts/release ARGS in a clone, with the stand-in payload; the
        output (with the build's) as text."""
        env = dict(cls.ca.env() if env is None else env)
        env.pop("VARNKIT_PAYLOAD_DIR", None)
        start = time.monotonic()
        run = subprocess.run([str(clone / "scripts" / "release"), *args], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True)
        print("release %s in %s: %.0f s" % (" ".join(args), clone.relative_to(cls.work), time.monotonic() - start),
              file=sys.stderr)
        return run

    def payload(self):
        """The payload archive B packed with A's signed worker."""
        return (self.b / "build" / "verify" / "installer" / "install.zip").read_bytes()

    def folder(self, name):
        path = self.work / "cases" / name
        shutil.rmtree(path, ignore_errors=True)
        path.mkdir(parents=True)
        return path

    def test_the_signed_release_verifies_in_another_clone(self):
        out = self.verified.stdout
        self.assertEqual(self.verified.returncode, 0, out[-3000:])
        for name in PROGRAMS:
            self.assertIn("%s: signature verified, signer /CN=Varn Test signer" % name, out)
            self.assertIn("%s: without its signature, byte for byte %s" % (name, self.rebuilt / name), out)
        self.assertIn("holds what %s builds, signed, and nothing else" % self.head, out)
        self.assertEqual(sorted(p.name for p in self.dist.iterdir()),
                         ["Readlet.exe", "SHA256SUMS", "SHA256SUMS.unsigned", "Varnkit.exe"])
        self.assertEqual((self.dist / "SHA256SUMS").read_text(),
                         "".join("%s  %s\n" % (sha256(self.dist / n), n) for n in PROGRAMS))
        self.assertEqual((self.dist / "SHA256SUMS.unsigned").read_text(),
                         "".join("%s  %s\n" % (sha256(self.rebuilt / n), n) for n in PROGRAMS))

    # --sign in clone B would build Readlet.exe and Varnkit.exe carrying the
    # signed worker, which --verify found to be A's; its build is that one.
    def test_the_other_clones_build_signs_to_the_same_bytes(self):
        out = self.folder("resigned")
        for name in PROGRAMS:
            self.ca.sign(self.rebuilt / name, out / name, self.when)
            self.assertEqual((out / name).read_bytes(), (self.dist / name).read_bytes(), name)

    def test_without_signatures_the_programs_are_the_commits_builds(self):
        for name in PROGRAMS:
            signed = (self.dist / name).read_bytes()
            self.assertEqual(pe.strip(signed), (self.rebuilt / name).read_bytes(), name)
            layout = pe.layout(signed)
            self.assertGreaterEqual(layout.cert_offset, layout.image_end, "the signature is past the sections")
        # The worker without its signature is the plain release's, from either clone.
        self.assertEqual((self.rebuilt / "Readlet.exe").read_bytes(),
                         (self.a / "build" / "release" / "bin" / "Readlet.exe").read_bytes())
        # The installer carries the signed worker: the one it installs verifies.
        self.assertIn(self.payload(), (self.dist / "Varnkit.exe").read_bytes())
        worker = zipfile.ZipFile(io.BytesIO(self.payload())).read("Readlet.bak")
        self.assertEqual(worker, (self.dist / "Readlet.exe").read_bytes())
        self.assertEqual(pe.verify(self.dist / "Readlet.exe", str(self.ca.ca)), "/CN=Varn Test signer")

    def tampered_cases(self):
        """(what, file, changed bytes) of single changes to the signed files."""
        readlet, varnkit = ((self.dist / n).read_bytes() for n in PROGRAMS)
        payload_at = varnkit.index(self.payload())
        r, v = pe.layout(readlet), pe.layout(varnkit)
        grown = bytearray(readlet + bytes(8))  # eight bytes more inside the certificate table
        grown[r.cert_entry_at + 4:r.cert_entry_at + 8] = (r.cert_size + 8).to_bytes(4, "little")
        grown[-8:] = b"hidden!!"
        return [
            ("a byte of the worker's code", "Readlet.exe", flip(readlet, section_offset(readlet, b".text") + 64)),
            ("a byte of the installer's payload", "Varnkit.exe", flip(varnkit, payload_at + 100)),
            ("the installer's checksum", "Varnkit.exe", flip(varnkit, v.checksum_at)),
            ("a byte of the worker's signature", "Readlet.exe", flip(readlet, r.cert_offset + 100)),
            ("the padding after the installer's signature", "Varnkit.exe", flip(varnkit, len(varnkit) - 1)),
            ("a byte of code, checksum made right", "Readlet.exe",
             with_checksum(flip(readlet, section_offset(readlet, b".text") + 64))),
            ("bytes hidden after the signature, checksum made right", "Readlet.exe", with_checksum(grown)),
        ]

    def helper(self, *args, cwd=None, env=None):
        return subprocess.run([sys.executable, str(AUTHENTICODE), *args], cwd=cwd,
                              env=self.ca.env() if env is None else env, capture_output=True, text=True)

    def test_one_changed_byte_fails_verification(self):
        cases = self.tampered_cases()
        for what, name, data in cases:
            with self.subTest(what):
                folder = self.folder("tampered")
                (folder / name).write_bytes(data)
                run = self.helper("verify", name, cwd=folder)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn("%s: FAILED: " % name, run.stderr)
        # --verify stops at the first failing check, before it builds
        # anything (clone A has no verification tree).
        what, name, data = cases[0]
        dist = self.folder("tampered-release")
        for n in PROGRAMS:
            shutil.copy(self.dist / n, dist / n)
        (dist / name).write_bytes(data)
        run = self.release(self.a, "--verify", str(dist))
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("%s: FAILED" % name, run.stdout)
        self.assertIn("do not hold; no build was compared", run.stdout)
        self.assertFalse((self.a / "build" / "verify").exists())

    def test_programs_signed_otherwise_fail_verification(self):
        stranger = ThrowawayCA(self.work / "stranger")
        cases = [
            ("not signed", lambda n, out: shutil.copy(self.rebuilt / n, out / n), "not signed"),
            ("signed by a CA not trusted", lambda n, out: stranger.sign(self.rebuilt / n, out / n, self.when),
             "the signature does not verify against " + str(self.ca.ca)),
        ]
        for what, make, reason in cases:
            with self.subTest(what):
                dist = self.folder("otherwise")
                for name in PROGRAMS:
                    make(name, dist)
                run = self.helper("verify", *PROGRAMS, cwd=dist)
                self.assertEqual(run.returncode, 1, run.stdout)
                for name in PROGRAMS:
                    self.assertIn("%s: FAILED: %s" % (name, reason), run.stderr)

    # A program the key did sign, but not the commit's: only the comparison
    # with the build can tell.
    def test_a_signed_program_other_than_the_build_fails_comparison(self):
        other = self.folder("other-program")
        for name in PROGRAMS:
            data = (self.rebuilt / name).read_bytes()
            if name == "Readlet.exe":
                data = with_checksum(flip(data, section_offset(data, b".rdata") + 16))
            (other / ("unsigned-" + name)).write_bytes(data)
            self.ca.sign(other / ("unsigned-" + name), other / name, self.when)
        verify = self.helper("verify", *PROGRAMS, cwd=other)
        self.assertEqual(verify.returncode, 0, verify.stderr)
        compare = self.helper("compare", str(other), str(self.rebuilt), *PROGRAMS)
        self.assertEqual(compare.returncode, 1, compare.stdout)
        self.assertIn("Readlet.exe: FAILED: without its signature it differs from", compare.stderr)
        self.assertIn("Varnkit.exe: without its signature, byte for byte", compare.stdout)

    # A time-stamp server's countersignature makes the signed bytes depend
    # on the server and the moment, but not the program without them.
    def test_a_timestamped_signature_still_strips_to_the_build(self):
        program = self.rebuilt / "Readlet.exe"
        out = self.folder("timestamped")
        with self.ca.time_stamp_server() as url:
            for name in ("first.exe", "second.exe"):
                run = self.helper("sign", "--time", str(self.when), "--timestamp", url, str(program), str(out / name))
                self.assertEqual(run.returncode, 0, run.stderr)
        check = subprocess.run(["osslsigncode", "verify", "-CAfile", str(self.ca.ca), "-TSA-CAfile", str(self.ca.ca),
                                "-in", str(out / "first.exe")], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", check.stdout)
        first, second = (out / "first.exe").read_bytes(), (out / "second.exe").read_bytes()
        self.assertNotEqual(first, second)
        self.assertEqual(pe.strip(first), program.read_bytes())
        self.assertEqual(pe.strip(second), program.read_bytes())

    def test_unusable_key_material_is_refused(self):
        ca, folder = self.ca, self.ca.folder
        (folder / "not-a-cert.pem").write_text("this is no certificate\n")
        _, other_key = ca.issue("other")
        tls_cert, tls_key = ca.issue("tls", eku="serverAuth,clientAuth")
        plain_cert, plain_key = ca.issue("plain", eku=None)
        ec_cert, ec_key = ca.issue("ec", key="prime256v1")
        p12, _ = ca.pkcs12("locked", PASSWORD)
        (folder / "wrong.pass").write_bytes(b"not the password\n")
        (folder / "two-lines.pass").write_bytes(PASSWORD + b"\nmore\n")
        pkcs12 = dict(VARN_SIGN_CERT=None, VARN_SIGN_KEY=None, VARN_SIGN_PKCS12=p12)
        cases = [
            ("missing certificate", dict(VARN_SIGN_CERT=folder / "missing.pem"), "cannot be read"),
            ("a folder for the key", dict(VARN_SIGN_KEY=folder), "cannot be read"),
            ("no certificate in the file", dict(VARN_SIGN_CERT=folder / "not-a-cert.pem"), "holds no PEM certificate"),
            ("wrong password", dict(pkcs12, VARN_SIGN_PASS_FILE=folder / "wrong.pass"), "wrong password"),
            ("password file of two lines", dict(pkcs12, VARN_SIGN_PASS_FILE=folder / "two-lines.pass"),
             "more than one line"),
            ("no password file", pkcs12, "needs its password"),
            ("key of another certificate", dict(VARN_SIGN_KEY=other_key), "does not belong"),
            ("chain with the CA first", dict(VARN_SIGN_CERT=ca.ca), "does not belong"),
            ("TLS certificate", dict(VARN_SIGN_CERT=tls_cert, VARN_SIGN_KEY=tls_key), "not for code signing"),
            ("no extended key usage", dict(VARN_SIGN_CERT=plain_cert, VARN_SIGN_KEY=plain_key),
             "not for code signing"),
            ("EC key", dict(VARN_SIGN_CERT=ec_cert, VARN_SIGN_KEY=ec_key), "not an RSA key"),
            ("both kinds", dict(VARN_SIGN_PKCS12=p12, VARN_SIGN_PASS_FILE=folder / "locked.pass"), "not both"),
            ("none", dict(VARN_SIGN_CERT=None, VARN_SIGN_KEY=None), "no key material"),
            ("no certificate in the CA file", dict(VARN_SIGN_CA=folder / "not-a-cert.pem"),
             "VARN_SIGN_CA (%s) holds no PEM certificate" % (folder / "not-a-cert.pem")),
        ]
        for what, settings, reason in cases:
            with self.subTest(what):
                run = self.helper("check", env=ca.env(**settings))
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(reason, run.stderr)

    # --sign checks what it is given before it builds: a refusal leaves the
    # tree and dist/ as they were.
    def test_a_refused_release_builds_and_writes_nothing(self):
        p12, _ = self.ca.pkcs12("refused", PASSWORD)
        wrong = self.ca.folder / "refused-wrong.pass"
        wrong.write_bytes(b"not the password\n")
        cases = [
            ("wrong password", (), self.ca.env(VARN_SIGN_CERT=None, VARN_SIGN_KEY=None, VARN_SIGN_PKCS12=p12,
                                                VARN_SIGN_PASS_FILE=wrong), "wrong password"),
            ("timestamp that is no web address", ("--timestamp", "ftp://tsa.example"), None, "--timestamp takes"),
        ]
        dist_before = {p.name: p.read_bytes() for p in self.dist.iterdir()}
        cache = self.a / "build" / "release" / "CMakeCache.txt"
        cache_before = cache.stat().st_mtime_ns
        for what, args, env, reason in cases:
            with self.subTest(what):
                run = self.release(self.a, "--sign", *args, env=env)
                self.assertNotEqual(run.returncode, 0, run.stdout)
                self.assertIn(reason, run.stdout)
                self.assertEqual({p.name: p.read_bytes() for p in self.dist.iterdir()}, dist_before)
                self.assertEqual(cache.stat().st_mtime_ns, cache_before, "a build began")

    # The password reaches the tools through a pipe: a wrapper in front of
    # each records its command lines.
    def test_accepted_key_material_signs_with_the_password_off_command_lines(self):
        ca, folder = self.ca, self.ca.folder
        wrappers = folder / "wrappers"
        wrappers.mkdir(exist_ok=True)
        log = folder / "command-lines"
        for tool in ("openssl", "osslsigncode"):
            (wrappers / tool).write_text('#!/bin/sh\nprintf "%%s %%s\\n" %s "$*" >>"%s"\nexec %s "$@"\n'
                                         % (tool, log, shutil.which(tool)))
            (wrappers / tool).chmod(0o755)
        p12, lf = ca.pkcs12("accepted", PASSWORD)
        crlf = folder / "crlf.pass"
        crlf.write_bytes(PASSWORD + b"\r\n")
        encrypted = folder / "encrypted.key"
        subprocess.run(["openssl", "pkey", "-in", str(ca.key), "-aes256", "-out", str(encrypted), "-passout",
                        "file:" + str(lf)], check=True)
        pkcs12 = dict(VARN_SIGN_CERT=None, VARN_SIGN_KEY=None, VARN_SIGN_PKCS12=p12)
        cases = [
            ("PEM chain and key", {}),
            ("PKCS#12, password line ending LF", dict(pkcs12, VARN_SIGN_PASS_FILE=lf)),
            ("PKCS#12, password line ending CR LF", dict(pkcs12, VARN_SIGN_PASS_FILE=crlf)),
            ("encrypted PEM key", dict(VARN_SIGN_KEY=encrypted, VARN_SIGN_PASS_FILE=lf)),
        ]
        program = self.rebuilt / "Readlet.exe"
        for what, settings in cases:
            with self.subTest(what):
                log.write_text("")
                env = ca.env(**settings)
                env["PATH"] = "%s:%s" % (wrappers, env["PATH"])
                signed = self.folder("accepted") / "Readlet.exe"
                for args in (["check"], ["sign", "--time", str(self.when), str(program), str(signed)],
                             ["verify", str(signed)]):
                    run = self.helper(*args, env=env)
                    self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(pe.strip(signed.read_bytes()), program.read_bytes())
                lines = log.read_bytes()
                self.assertIn(b"osslsigncode sign ", lines)
                if "VARN_SIGN_PASS_FILE" in settings:
                    self.assertIn(b" -readpass /dev/fd/", lines)
                self.assertNotIn(PASSWORD, lines)


def main():
    result = unittest.main(module=__name__, exit=False, verbosity=2).result
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        return SKIP
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
