#!/usr/bin/env python3
"""Authenticode for the shipped programs: signs them through Debian's
osslsigncode, and checks a signed program against the unsigned one it was
made from. scripts/release uses it, and so do the tests.

    authenticode.py check
        reads the key material the environment names, and says whose it is
    authenticode.py sign --time UNIX_TIME [--timestamp URL] IN OUT
        signs IN (SHA-256) into OUT, with UNIX_TIME as the signing time
    authenticode.py verify FILE...
        checks each file's signature against the CA certificates in the file
        VARN_SIGN_CA names (the system's when it is unset), and that the file
        holds its program and one signature, nothing else
    authenticode.py strip IN OUT
        writes IN without its signature: the bytes it was signed from
    authenticode.py compare SIGNED_DIR UNSIGNED_DIR NAME...
        each signed program NAME, without its signature, against the unsigned
        one of that name

The key material comes from files the environment names:

    VARN_SIGN_CERT       the signer's certificate (PEM), followed by its chain
    VARN_SIGN_KEY        the certificate's private key (PEM)
  or
    VARN_SIGN_PKCS12     certificate, chain and private key in one PKCS#12 file
    VARN_SIGN_PASS_FILE  the password of VARN_SIGN_PKCS12 (or of an encrypted
                         VARN_SIGN_KEY): the file's one line

The password goes to openssl and osslsigncode through a pipe: never on a
command line, never into another file.

Exit codes: 0 done, 1 a check failed or the key material cannot sign, 2 usage.
"""

import argparse
import base64
import os
import re
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

PROG = "authenticode"

# Where a Windows program keeps its headers, sections and certificate table.
PE_OFFSET_AT = 0x3C
COFF_HEADER_SIZE = 20
COFF_SYMBOL_SIZE = 18
SECTION_HEADER_SIZE = 40
OPTIONAL_MAGIC = {0x10B: 96, 0x20B: 112}  # PE32, PE32+: where the data directories begin
CHECKSUM_AT = 64  # within the optional header
SIZE_OF_HEADERS_AT = 60
RVA_COUNT_AT = {0x10B: 92, 0x20B: 108}
CERT_DIRECTORY = 4  # IMAGE_DIRECTORY_ENTRY_SECURITY: a file offset, not an address
WIN_CERT_HEADER = 8
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002
# A signer pads the file to this boundary before it appends the table, and
# pads each entry of the table to it.
CERT_ALIGNMENT = 8

RSA_ENCRYPTION_OID = bytes.fromhex("2a864886f70d010101")  # 1.2.840.113549.1.1.1


class Refused(Exception):
    """The input cannot be signed or does not verify; the text says why."""


# ---------------------------------------------------------------- PE files


@dataclass
class Layout:
    checksum_at: int  # file offset of the optional header's CheckSum
    cert_entry_at: int  # file offset of the certificate table's directory entry
    cert_offset: int
    cert_size: int
    image_end: int  # end of headers, sections and COFF symbols: where a signer appends


def _u16(data, at):
    return int.from_bytes(data[at:at + 2], "little")


def _u32(data, at):
    return int.from_bytes(data[at:at + 4], "little")


def layout(data):
    if len(data) < PE_OFFSET_AT + 4 or data[:2] != b"MZ":
        raise Refused("not a Windows program (no MZ header)")
    pe = _u32(data, PE_OFFSET_AT)
    if data[pe:pe + 4] != b"PE\0\0":
        raise Refused("not a Windows program (no PE header)")
    coff = pe + 4
    sections, symbols_at, symbol_count, optional_size = (_u16(data, coff + 2), _u32(data, coff + 8),
                                                         _u32(data, coff + 12), _u16(data, coff + 16))
    optional = coff + COFF_HEADER_SIZE
    magic = _u16(data, optional)
    if magic not in OPTIONAL_MAGIC:
        raise Refused("unknown optional header 0x%04x" % magic)
    if _u32(data, optional + RVA_COUNT_AT[magic]) <= CERT_DIRECTORY:
        raise Refused("the program has no certificate table entry")
    cert_entry = optional + OPTIONAL_MAGIC[magic] + 8 * CERT_DIRECTORY
    end = _u32(data, optional + SIZE_OF_HEADERS_AT)
    table = optional + optional_size
    for i in range(sections):
        header = table + i * SECTION_HEADER_SIZE
        raw_size, raw_at = _u32(data, header + 16), _u32(data, header + 20)
        if raw_size:
            end = max(end, raw_at + raw_size)
    if symbols_at:
        strings = symbols_at + symbol_count * COFF_SYMBOL_SIZE
        end = max(end, strings + _u32(data, strings))  # the string table's size counts its own 4 bytes
    if end > len(data):
        raise Refused("the program is cut short: its headers reach byte %d of %d" % (end, len(data)))
    return Layout(optional + CHECKSUM_AT, cert_entry, _u32(data, cert_entry), _u32(data, cert_entry + 4), end)


def checksum(data, checksum_at):
    """The PE image checksum (the one the linker writes and a signer keeps
    up to date): 16-bit one's-complement-style sum, CheckSum field skipped,
    plus the file's length."""
    padded = bytes(data) + b"\0" * (len(data) % 2)
    words = memoryview(padded).cast("H")
    total = sum(words) - words[checksum_at // 2] - words[checksum_at // 2 + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def _der_length(blob):
    """Bytes taken by the DER element at the start of blob."""
    if len(blob) < 2 or blob[0] != 0x30:
        raise Refused("the signature is no PKCS#7 structure")
    if blob[1] < 0x80:
        return 2 + blob[1]
    count = blob[1] & 0x7F
    if not 1 <= count <= 4 or len(blob) < 2 + count:
        raise Refused("the signature's length cannot be read")
    return 2 + count + int.from_bytes(blob[2:2 + count], "big")


def _zeros(blob):
    return not any(blob)


def strip(data):
    """The program without its signature, exactly as the linker wrote it:
    the certificate table and the padding before it gone, the directory
    entry cleared and the checksum made the file's own again. Refuses
    anything but a program followed by one signature: bytes the signature
    does not cover (between the sections and the table, or inside the table
    after the signature) could carry anything."""
    pe = layout(data)
    if not pe.cert_size:
        raise Refused("not signed")
    if _u32(data, pe.checksum_at) != checksum(data, pe.checksum_at):
        raise Refused("its checksum is not the file's: the file was changed after it was signed")
    if pe.cert_offset + pe.cert_size != len(data) or pe.cert_offset % CERT_ALIGNMENT:
        raise Refused("the certificate table is not at the file's end")
    if pe.cert_offset < pe.image_end:
        raise Refused("the certificate table overlaps the program")
    gap = data[pe.image_end:pe.cert_offset]
    if len(gap) >= CERT_ALIGNMENT or not _zeros(gap):
        raise Refused("%d bytes between the program and its certificate table" % len(gap))
    cert = data[pe.cert_offset:]
    length, revision, kind = _u32(cert, 0), _u16(cert, 4), _u16(cert, 6)
    if (revision, kind) != (WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA):
        raise Refused("the certificate table holds no Authenticode signature")
    used = WIN_CERT_HEADER + _der_length(cert[WIN_CERT_HEADER:])
    if not used <= length <= len(cert):
        raise Refused("the certificate table's lengths do not agree")
    if len(cert) - used >= CERT_ALIGNMENT or not _zeros(cert[used:]):
        raise Refused("the certificate table holds more than one signature")
    out = bytearray(data[:pe.image_end])
    out[pe.cert_entry_at:pe.cert_entry_at + 8] = bytes(8)
    out[pe.checksum_at:pe.checksum_at + 4] = checksum(out, pe.checksum_at).to_bytes(4, "little")
    return bytes(out)


# ------------------------------------------------------------ key material


def _read(variable, path):
    try:
        return Path(path).read_bytes()
    except OSError as e:
        raise Refused("%s names %s, which cannot be read: %s" % (variable, path, e.strerror or e))


def _password(path):
    """The password: the file's one line, without its line end."""
    text = _read("VARN_SIGN_PASS_FILE", path)
    for end in (b"\r\n", b"\n"):
        if text.endswith(end):
            text = text[:-len(end)]
            break
    if b"\n" in text or b"\r" in text:
        raise Refused("VARN_SIGN_PASS_FILE (%s) holds more than one line; the password is its one line" % path)
    return text


class _PassFd:
    """Stands in an argument list for the pipe the password is read from."""

    def __init__(self, form):
        self.form = form


PASS_PATH = _PassFd("/dev/fd/%d")  # osslsigncode -readpass
PASS_OPENSSL = _PassFd("fd:%d")  # openssl -passin


def _run(args, password=None, stdin=b""):
    """Runs a tool; with a password, that is written to a pipe whose reading
    end the tool gets where args hold PASS_PATH or PASS_OPENSSL. Returns
    (exit code, output, errors)."""
    read_end = None
    if password is not None:
        read_end, write_end = os.pipe()
        # A password longer than the pipe's buffer would block here.
        if len(password) > 4096:
            os.close(read_end)
            os.close(write_end)
            raise Refused("the password is longer than 4096 bytes")
        # One line, as both tools read it: openssl takes the first line,
        # osslsigncode drops the line end.
        os.write(write_end, password + b"\n")
        os.close(write_end)
        args = [a.form % read_end if isinstance(a, _PassFd) else a for a in args]
    try:
        proc = subprocess.run(args, input=stdin, capture_output=True,
                              pass_fds=(read_end,) if read_end is not None else ())
    finally:
        if read_end is not None:
            os.close(read_end)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def _first_error(text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[0] if lines else "no reason given"


def _pem_to_der(pem):
    body = re.search(rb"-----BEGIN [A-Z ]+-----(.*?)-----END", pem, re.S)
    return base64.b64decode(body.group(1)) if body else b""


def _algorithm(spki):
    """The algorithm OID of a DER SubjectPublicKeyInfo."""
    outer = spki[2 + (spki[1] & 0x7F if spki[1] & 0x80 else 0):]  # inside SEQUENCE
    inner = outer[2 + (outer[1] & 0x7F if outer[1] & 0x80 else 0):]  # inside AlgorithmIdentifier
    return inner[2:2 + inner[1]] if inner[:1] == b"\x06" else b""


class KeyMaterial:
    """The certificate and key the environment names, read and checked the
    way osslsigncode will use them, before anything is built or signed."""

    def __init__(self, env=os.environ):
        cert, key, p12, passfile = (env.get(v, "") for v in
                                    ("VARN_SIGN_CERT", "VARN_SIGN_KEY", "VARN_SIGN_PKCS12", "VARN_SIGN_PASS_FILE"))
        if p12 and (cert or key):
            raise Refused("set VARN_SIGN_CERT and VARN_SIGN_KEY, or VARN_SIGN_PKCS12 and VARN_SIGN_PASS_FILE, "
                          "not both")
        if not (p12 or cert or key):
            raise Refused("no key material: set VARN_SIGN_CERT and VARN_SIGN_KEY (PEM files), or VARN_SIGN_PKCS12 "
                          "and VARN_SIGN_PASS_FILE")
        if p12 and not passfile:
            raise Refused("VARN_SIGN_PKCS12 needs its password in the file VARN_SIGN_PASS_FILE names")
        if not p12 and not (cert and key):
            raise Refused("VARN_SIGN_CERT and VARN_SIGN_KEY go together: the certificate and its private key")
        self.password = _password(passfile) if passfile else None
        if p12:
            _read("VARN_SIGN_PKCS12", p12)
            self.args = ["-pkcs12", p12]
            leaf, key_pem = self._open_pkcs12(p12)
        else:
            _read("VARN_SIGN_CERT", cert)
            _read("VARN_SIGN_KEY", key)
            self.args = ["-certs", cert, "-key", key]
            leaf = self._tool(["openssl", "x509", "-in", cert],
                              "VARN_SIGN_CERT (%s) holds no PEM certificate" % cert)
            key_pem = None
        if self.password is not None:
            self.args += ["-readpass", PASS_PATH]
        if key_pem is None:
            # An encrypted key with no password file gets an empty password,
            # so that openssl fails rather than asks.
            key_public = self._tool(["openssl", "pkey", "-in", key, "-passin", PASS_OPENSSL, "-pubout", "-outform",
                                     "DER"], "the private key in VARN_SIGN_KEY (%s) cannot be read: not a PEM key, or "
                                    "encrypted and VARN_SIGN_PASS_FILE does not hold its password" % key,
                                    password=self.password or b"")
        else:
            key_public = self._tool(["openssl", "pkey", "-pubout", "-outform", "DER"],
                                    "VARN_SIGN_PKCS12 (%s) holds no private key" % p12, stdin=key_pem)
        cert_public = _pem_to_der(self._tool(["openssl", "x509", "-noout", "-pubkey"], "", stdin=leaf))
        self.subject = self._tool(["openssl", "x509", "-noout", "-subject", "-issuer", "-enddate", "-nameopt",
                                   "RFC2253"], "", stdin=leaf).decode("utf-8", "replace").strip()
        first = "the certificate of VARN_SIGN_PKCS12" if p12 else \
            "the first certificate of VARN_SIGN_CERT (the signer's, its chain after it)"
        if key_public != cert_public:
            raise Refused("the private key does not belong to %s: %s" % (first, self.subject.splitlines()[0]))
        if _algorithm(cert_public) != RSA_ENCRYPTION_OID:
            raise Refused("the key is not an RSA key: only RSA signatures (PKCS#1 v1.5) are the same bytes at "
                          "every signing; other kinds take a random number, so no two signed releases would match")
        # A certificate without the extension prints nothing (and fails).
        _, usage, _ = _run(["openssl", "x509", "-noout", "-ext", "extendedKeyUsage"], stdin=leaf)
        if b"Code Signing" not in usage:
            raise Refused("%s is not for code signing: its extended key usage lacks Code Signing: %s"
                          % (first, self.subject.splitlines()[0]))

    def _tool(self, args, failure, password=None, stdin=b""):
        code, out, err = _run(args, password=password, stdin=stdin)
        if code != 0 or not out:
            raise Refused("%s (%s)" % (failure or "openssl failed", _first_error(err)))
        return out

    def _open_pkcs12(self, p12):
        """(certificate PEM, private key PEM) of the key's own certificate.
        The key stays in this process's memory and its pipes."""
        failure = ("VARN_SIGN_PKCS12 (%s) cannot be opened with the password in VARN_SIGN_PASS_FILE: wrong "
                   "password, or not a PKCS#12 file" % p12)
        base = ["openssl", "pkcs12", "-in", p12, "-passin", PASS_OPENSSL]
        for legacy in ([], ["-legacy"]):  # files from older tools use ciphers OpenSSL 3 keeps apart
            code, cert, err = _run(base + legacy + ["-nokeys", "-clcerts"], password=self.password)
            if code == 0:
                break
        else:
            raise Refused("%s (%s)" % (failure, _first_error(err)))
        key = self._tool(base + legacy + ["-nocerts", "-noenc"], failure, password=self.password)
        leaf = self._tool(["openssl", "x509"], "VARN_SIGN_PKCS12 (%s) holds no certificate for its key" % p12,
                          stdin=cert)
        return leaf, key

    def sign(self, source, target, when, timestamp=None):
        Path(target).unlink(missing_ok=True)
        args = ["osslsigncode", "sign", *self.args, "-h", "sha256", "-time", str(when)]
        if timestamp:
            args += ["-ts", timestamp]
        code, out, err = _run(args + ["-in", str(source), "-out", str(target)], password=self.password)
        if code != 0 or not Path(target).is_file():
            Path(target).unlink(missing_ok=True)
            raise Refused("osslsigncode could not sign %s:\n%s%s" % (source, out.decode("utf-8", "replace"), err))


# ------------------------------------------------------------ verification


def verify(path, ca=None):
    """Checks the signature and that nothing but it was added; returns the
    signer's subject."""
    strip(Path(path).read_bytes())
    args = ["osslsigncode", "verify"] + (["-CAfile", ca] if ca else []) + ["-in", str(path)]
    code, out, err = _run(args)
    text = out.decode("utf-8", "replace")
    if code != 0:
        lines = [line for line in (text + err).splitlines() if line.strip()]
        raise Refused("the signature does not verify%s:\n    %s" % (" against " + ca if ca else "",
                                                                   "\n    ".join(lines[-12:])))
    found = re.search(r"Subject:\s*(.*)", text)
    return found.group(1).strip() if found else "?"


# --------------------------------------------------------------- commands


def trusted_ca():
    """The file VARN_SIGN_CA names, checked to hold a certificate; None
    when it is unset (the system's CA certificates)."""
    ca = os.environ.get("VARN_SIGN_CA") or None
    if ca:
        _read("VARN_SIGN_CA", ca)
        code, _, err = _run(["openssl", "x509", "-in", ca, "-noout"])
        if code != 0:
            raise Refused("VARN_SIGN_CA (%s) holds no PEM certificate (%s)" % (ca, _first_error(err)))
    return ca


def cmd_check(args):
    material = KeyMaterial()
    trusted_ca()
    print("signing key: " + "; ".join(material.subject.splitlines()))
    return 0


def cmd_sign(args):
    if args.timestamp and not re.match(r"https?://[^\s]+$", args.timestamp):
        raise Refused("--timestamp takes an http:// or https:// address, not %r" % args.timestamp)
    KeyMaterial().sign(args.input, args.output, args.time, args.timestamp)
    return 0


def cmd_verify(args):
    ca = trusted_ca()
    failed = 0
    for path in args.files:
        try:
            print("%s: signature verified, signer %s" % (path, verify(path, ca)))
        except (Refused, OSError) as e:
            print("%s: FAILED: %s" % (path, e), file=sys.stderr)
            failed += 1
    return 1 if failed else 0


def cmd_strip(args):
    Path(args.output).write_bytes(strip(Path(args.input).read_bytes()))
    return 0


def cmd_compare(args):
    failed = 0
    for name in args.names:
        signed, unsigned = Path(args.signed) / name, Path(args.unsigned) / name
        try:
            stripped, built = strip(signed.read_bytes()), unsigned.read_bytes()
        except (Refused, OSError) as e:
            print("%s: FAILED: %s" % (signed, e), file=sys.stderr)
            failed += 1
            continue
        if stripped == built:
            print("%s: without its signature, byte for byte %s" % (signed, unsigned))
        else:
            at = next((i for i, (a, b) in enumerate(zip(stripped, built)) if a != b), min(len(stripped), len(built)))
            print("%s: FAILED: without its signature it differs from %s (%d and %d bytes, first difference at "
                  "byte %d)" % (signed, unsigned, len(stripped), len(built), at), file=sys.stderr)
            failed += 1
    return 1 if failed else 0


def main(argv):
    parser = argparse.ArgumentParser(prog="authenticode.py", description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("check").set_defaults(run=cmd_check)
    p = sub.add_parser("sign")
    p.add_argument("--time", type=int, required=True)
    p.add_argument("--timestamp")
    p.add_argument("input")
    p.add_argument("output")
    p.set_defaults(run=cmd_sign)
    p = sub.add_parser("verify")
    p.add_argument("files", nargs="+")
    p.set_defaults(run=cmd_verify)
    p = sub.add_parser("strip")
    p.add_argument("input")
    p.add_argument("output")
    p.set_defaults(run=cmd_strip)
    p = sub.add_parser("compare")
    p.add_argument("signed")
    p.add_argument("unsigned")
    p.add_argument("names", nargs="+")
    p.set_defaults(run=cmd_compare)
    args = parser.parse_args(argv)
    try:
        return args.run(args)
    except Refused as e:
        print("%s: %s" % (PROG, e), file=sys.stderr)
        return 1
    except OSError as e:
        print("%s: %s" % (PROG, e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
