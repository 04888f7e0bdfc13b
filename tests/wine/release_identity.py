#!/usr/bin/env python3
"""Checks that a 32-bit tree's Readlet.exe and Varnkit.exe are byte for byte
what scripts/release builds from the same commit, so that the Wine suite
run on that tree tests the programs that ship.

    release_identity.py BUILD_DIR SOURCE_DIR

It runs where the i686 tree carries the Wine suite (the machine runs 32-bit
code); elsewhere, and on a checkout with uncommitted changes (no commit to
build), it reports skipped with exit code 77."""

import hashlib
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from varnsupport import cache_value  # noqa: E402

SKIP = 77
PROGRAMS = ("Readlet.exe", "Varnkit.exe")


def runs_32bit():
    try:
        return subprocess.run(["/usr/lib/wine/wine", "--version"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def git(source, *args):
    return subprocess.run(["git", "-C", str(source), *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def main(build, source):
    if not runs_32bit():
        print("SKIPPED: this machine cannot run 32-bit programs, so this i686 tree does not carry the Wine "
              "suite; the x86_64 tree that does is not what ships")
        return SKIP
    if git(source, "status", "--porcelain", "--untracked-files=no"):
        print("SKIPPED: the checkout has uncommitted changes, so no commit says what scripts/release would build")
        return SKIP
    head = git(source, "rev-parse", "HEAD")
    env = dict(os.environ)
    payload = cache_value(build, "VARNKIT_PAYLOAD_DIR")
    if payload:
        env["VARNKIT_PAYLOAD_DIR"] = payload
    else:
        env.pop("VARNKIT_PAYLOAD_DIR", None)
    with tempfile.TemporaryDirectory(prefix="varn-release-identity.") as work:
        clone = Path(work) / "clone"
        subprocess.run(["git", "clone", "-q", "--no-local", str(source), str(clone)], check=True)
        git(clone, "checkout", "-q", "--detach", head)
        subprocess.run([str(clone / "scripts" / "release")], check=True, env=env, stdout=subprocess.DEVNULL)
        differ = []
        for name in PROGRAMS:
            tested, released = build / "bin" / name, clone / "dist" / name
            print("%s  tested   %s" % (sha256(tested), tested))
            print("%s  released %s" % (sha256(released), released))
            if tested.read_bytes() != released.read_bytes():
                differ.append(name)
    if differ:
        print("FAILED: %s of %s differ from what scripts/release builds" % (", ".join(differ), build))
        return 1
    print("%s: the tested programs are the released ones" % head)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()))
