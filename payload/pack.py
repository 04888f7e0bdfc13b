#!/usr/bin/env python3
"""Packs Varnkit's payload archive:

    pack.py OUT.zip NAME=SOURCE...

Entries come in the order given, without folder entries, Deflate-compressed.
The archive depends on the files' bytes alone: every entry carries the same
fixed time and attributes and no extra fields (the system's zip writers add
the file's own times and owner), so the installer built from one commit is
the same wherever and whenever it is built."""

import os
import sys
import zipfile

ENTRY_TIME = (1980, 1, 1, 0, 0, 0)  # the earliest time a ZIP entry can hold


def pack(out, pairs):
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as archive:
        for pair in pairs:
            name, sep, source = pair.partition("=")
            if not sep or not name or name.endswith("/"):
                raise SystemExit("pack.py: not NAME=SOURCE: %r" % pair)
            info = zipfile.ZipInfo(name, date_time=ENTRY_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, whatever the host
            info.external_attr = 0o100644 << 16  # a plain file, rw-r--r--
            with open(source, "rb") as f:
                archive.writestr(info, f.read())
    os.replace(tmp, out)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit("usage: pack.py OUT.zip NAME=SOURCE...")
    pack(sys.argv[1], sys.argv[2:])
