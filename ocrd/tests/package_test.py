"""The Debian package scripts/package-ocrd builds: lintian and
systemd-analyze clean, what it carries, what it depends on, and its binary
started by the unit's own ExecStart line from an extracted copy."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import ocrd_service as o
from varnsupport import Ocrd

ROOT = Path(__file__).resolve().parents[2]
UNIT = "lib/systemd/system/readlet-ocrd.service"


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


@unittest.skipUnless(shutil.which("lintian"), "lintian is not installed (scripts/setup installs it)")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        out = Path(cls.dir.name)
        # --lint fails on any lintian tag not explained and on any unit fault.
        built = subprocess.run([ROOT / "scripts" / "package-ocrd", "--out", out, "--lint"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if built.returncode:
            raise AssertionError("scripts/package-ocrd --lint failed:\n" + built.stdout[-4000:])
        (cls.deb,) = out.glob("readlet-ocrd_*_amd64.deb")
        cls.root = out / "root"
        run("dpkg-deb", "-x", str(cls.deb), str(cls.root))
        cls.fields = dict(re.findall(r"^ (\S+): (.*)$", run("dpkg-deb", "-I", str(cls.deb)), re.M))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_name_version_and_contents(self):
        commit = run("git", "-C", str(ROOT), "rev-parse", "--short=10", "HEAD").strip()
        self.assertEqual(self.deb.name, f"readlet-ocrd_{self.fields['Version']}_amd64.deb")
        self.assertTrue(self.fields["Version"].endswith("." + commit), self.fields["Version"])
        listing = run("dpkg-deb", "-c", str(self.deb)).splitlines()
        files = {line.split()[-1] for line in listing if not line.startswith("d")}
        self.assertEqual(files, {
            "./usr/bin/readlet-ocrd", "./etc/readlet-ocrd.conf", "./" + UNIT,
            "./lib/systemd/system/readlet-ocrd@.service", "./usr/share/man/man8/readlet-ocrd.8.gz",
            "./usr/share/doc/readlet-ocrd/copyright", "./usr/share/doc/readlet-ocrd/changelog.gz",
            "./usr/share/doc/readlet-ocrd/examples/haproxy.cfg", "./usr/share/lintian/overrides/readlet-ocrd",
            "./usr/share/doc/readlet-ocrd/onnxruntime-ThirdPartyNotices.txt.gz",
            "./usr/lib/readlet-ocrd/libonnxruntime.so.1", "./usr/share/readlet-ocrd/ch_PP-OCRv4_det_infer.onnx",
            "./usr/share/readlet-ocrd/ch_PP-OCRv4_rec_infer.onnx", "./usr/share/readlet-ocrd/ppocr_keys_v1.txt"})
        copyright = (self.root / "usr/share/doc/readlet-ocrd/copyright").read_text()
        for part in ("Apache License, Version 2.0", "MIT License", "Microsoft Corporation"):
            self.assertIn(part, copyright)
        # Reproducible: root's, and every time the commit's.
        stamps = {" ".join(line.split()[3:5]) for line in listing}
        self.assertEqual(len(stamps), 1, stamps)
        self.assertEqual({line.split()[1] for line in listing}, {"root/root"})
        self.assertEqual((self.root / "etc/readlet-ocrd.conf").read_text(),
                         (ROOT / "ocrd/deploy/readlet-ocrd.conf").read_text())

    def test_depends_name_every_linked_library_and_nothing_more(self):
        depends = {d.split()[0] for d in self.fields["Depends"].split(", ")}
        binary = self.root / "usr/bin/readlet-ocrd"
        bundled = self.root / "usr/lib/readlet-ocrd/libonnxruntime.so.1"
        # The binary finds the bundled library by a search path relative to
        # itself, never by a build folder's or the system's.
        self.assertEqual(re.findall(r"(?:RPATH|RUNPATH)\s+(\S+)", run("objdump", "-p", str(binary))),
                         ["$ORIGIN/../lib/readlet-ocrd"])
        listing = run("ldd", str(binary))
        paths = dict(re.findall(r"^\s*(\S+) => (\S+)", listing, re.M))
        # The dynamic loader is listed by its path alone.
        paths.update({Path(p).name: p for p in re.findall(r"^\s*(/\S+) \(0x", listing, re.M)})
        self.assertEqual(Path(paths["libonnxruntime.so.1"]).resolve(), bundled.resolve())
        needed = {lib for elf in (binary, bundled) for lib in re.findall(r"NEEDED\s+(\S+)", run("objdump", "-p", str(elf)))}
        linked = set()
        for lib in sorted(needed - {"libonnxruntime.so.1"}):
            with self.subTest(lib):
                # dpkg knows a library by one of its names: as linked, as
                # resolved, or without /usr (Debian's merged /usr).
                real = os.path.realpath(paths[lib])
                names = [paths[lib], real, real.removeprefix("/usr")]
                found = [subprocess.run(["dpkg", "-S", n], capture_output=True, text=True) for n in names]
                owners = {f.stdout.split(":")[0] for f in found if f.returncode == 0}
                self.assertTrue(owners, names)
                self.assertLessEqual(owners, depends)
                linked |= owners
        # No data package: the models travel inside this one (the retired
        # tesseract engine read Debian's language data).
        self.assertEqual(depends, linked)

    def test_the_units_exec_start_serves_and_logs(self):
        unit = (self.root / UNIT).read_text()
        self.assertIn("\nDynamicUser=yes\n", unit)
        exec_start = shlex.split(re.search(r"^ExecStart=(.*)$", unit, re.M).group(1))
        env = dict(re.findall(r"^Environment=(\w+)=(\S*)$", unit, re.M))
        # As systemd would run it, from the extracted files. The command line
        # wins over the settings file, so only the port is this test's.
        command = [str(self.root) + a if a.startswith(("/usr/", "/etc/")) else a for a in exec_start]
        self.assertEqual(command[1:], ["--config", str(self.root / "etc/readlet-ocrd.conf")])
        # The packaged models, from the extracted copy of their folder.
        models = ["--model-dir", str(self.root / "usr/share/readlet-ocrd")]
        svc = Ocrd(*command[1:], *models, binary=command[0], env=env)
        try:
            self.assertEqual(svc.request("GET", "/healthz")[0], 200)
            status, _, metrics = svc.request("GET", "/metrics")
            self.assertEqual(status, 200)
            self.assertIn(b"\n# TYPE readlet_ocrd_requests_total counter\n", metrics)
            status, _, body = svc.request("POST", "/ocrapi1", o.youdao_body(o.capture("bmp")),
                                          {"Content-Type": o.FORM})
            self.assertEqual((status, body.decode()), (200, "\r\n".join(o.LINES)))
        finally:
            self.assertEqual(svc.stop(), 0)
        lines = svc.log().splitlines()
        # A request's line is written after its answer, so the next request
        # may be logged first: the lines are taken in any order.
        access = {re.search(r" path=(\S+)", line).group(1): line for line in lines if " event=access " in line}
        self.assertEqual(sorted(access), ["/healthz", "/metrics", "/ocrapi1"])
        self.assertRegex(access["/ocrapi1"], r" mode=3 status=200 .* recognition_ms=\d+\.\d$")
        self.assertTrue(lines[0].split()[1] == "event=start" and lines[-1].split()[1] == "event=stop", lines)
        self.assertIn(" engine=ppocr ", lines[0])


if __name__ == "__main__":
    unittest.main()
