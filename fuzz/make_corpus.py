#!/usr/bin/env python3
"""Writes the seed corpus and the reproducers of past findings into
fuzz/corpus/<target>/. The files are checked in; run this again only to
change them (it rewrites every file it names and leaves others alone)."""
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent / "corpus"


def put(target, name, data):
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zip_archive(items, central=None, end_offset=None):
    """items: (name bytes, data, deflate). central: list of indices into the
    local entries, one central record each (default: one per item)."""
    body = b""
    locals_ = []
    for name, data, deflate in items:
        packed = raw_deflate(data) if deflate else data
        crc = zlib.crc32(data)
        locals_.append((name, len(body), crc, len(packed), len(data), 8 if deflate else 0))
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8 if deflate else 0, 0, 0, crc, len(packed),
                            len(data), len(name), 0) + name + packed
    cd = b""
    for index in (central if central is not None else range(len(items))):
        name, offset, crc, packed, size, method = locals_[index]
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, packed, size, len(name),
                          0, 0, 0, 0, 0, offset) + name
    count = len(central) if central is not None else len(items)
    at = len(body) if end_offset is None else end_offset
    return body + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(cd), at, 0)


def zip_600_copies():
    # One 4 MiB Deflate stream and 600 central entries naming it: a few KB
    # that inflate to 2.4 GB when every copy is held.
    name = b"CT.exe"
    data = b"\0" * (4 << 20)
    packed = raw_deflate(data)
    crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), len(data), len(name), 0)
    body = local + name + packed
    cd = b""
    for i in range(600):
        n = b"f%03d.bin" % i
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed), len(data), len(n),
                          0, 0, 0, 0, 0, 0) + n
    return body + cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 600, 600, len(cd), len(body), 0)


def main():
    # INI: op byte (0 read, 1 write, 2 delete key, 3 erase section), then
    # section, key and value, each ended by a zero byte, then the file.
    ini = "[支持]\r\nX8_64=1\r\n# 注释\r\n; not a comment here\r\n[X8_64]\r\nb=64\\1.cpg;Draw\\Plugins64\\Pindle.cpg\r\n"
    gbk = ini.encode("gbk")
    put("ini", "read", b"\0" + "支持".encode("gbk") + b"\0X8_64\0\0" + gbk)
    put("ini", "write-existing", b"\x01" + "支持".encode("gbk") + b"\0x8_64\0 0 \0" + gbk)
    put("ini", "write-new-section", b"\x01" + "已安装".encode("gbk") + b"\0X8_64#2\0C:\\a b\\c.cpg\0" + gbk)
    put("ini", "delete", b"\x02X8_64\0B\0\0" + gbk)
    put("ini", "erase", b"\x03x8_64\0\0\0" + gbk)
    put("ini", "lone-cr-and-no-final-end", b"\x01s\0k\0v\0[s]\rk=1\n\r\nk = 2\r")

    # ZIP: whole archives.
    put("zip", "payload", zip_archive([(b"install.ini", gbk, True), (b"32/", b"", False), (b"32/1.cpg", b"plugin32", True),
                                       (b"readme.txt", b"note", False)]))
    put("zip", "dotdot-name", zip_archive([(b"../evil.exe", b"x", False)]))
    put("zip", "through-a-link", zip_archive([(b"32/kernel32.dll", b"x", False)]))
    put("zip", "600-entries-one-stream", zip_600_copies())
    put("zip", "central-offset-fffffffe", zip_archive([(b"a.txt", b"abc", False)], end_offset=0xFFFFFFFE))
    put("zip", "overlapping-locals", zip_archive([(b"a.txt", b"abc" * 100, True)], central=[0, 0, 0]))

    # Decode: op byte (0 any coding, 1 compress and decode, 2 charset,
    # 3 GBK round trip), a pick byte, then the bytes.
    put("decode", "gzip-body", b"\x00\x02" + zlib.compress(b"hello"))
    put("decode", "roundtrip", b"\x01\x80" + "识别结果 words".encode())
    put("decode", "charset-gbk", b"\x02\x03" + "中文".encode("gbk"))
    put("decode", "charset-utf8-bad", b"\x02\x01\xed\xa0\x80")
    # A lone high surrogate before "A": the "A" must survive the GBK trip.
    put("decode", "gbk-lone-high-surrogate", b"\x03\x00" + "\ud800A".encode("utf-16-le", "surrogatepass"))

    # URL: mode byte (0 URL as bytes, 1 URL as UTF-16LE, 2 ProxyServer
    # text, 3 ProxyServer built from the bytes), then the rest.
    put("url", "url-credentials", b"\x00https://me:p%40ss@[::1]:8443/x?y#z")
    put("url", "url-utf16", b"\x01" + "http://例子.测试:81/".encode("utf-16-le"))
    for name, text in [("proxy-ftp-then-http", "ftp=proxy:21;http=proxy:8080"),
                       ("proxy-https-then-http", "https=proxy:8443;http=proxy:8080"),
                       ("proxy-http-then-socks", "http=proxy:8080;socks=proxy:1080"),
                       ("proxy-upper-case-http", "FTP=a:21;HTTP=b:81"),
                       ("proxy-no-http-entry", "https=proxy:8443;ftp=proxy:21"),
                       ("proxy-plain", "10.0.0.2:81"),
                       ("proxy-credentials", "user:pw@proxy:3128"),
                       ("proxy-loopback", "127.0.0.1:8888"),
                       ("proxy-http-scheme", "http://proxy.example:8080"),
                       ("proxy-upper-case-scheme", "HTTP://proxy.example:8080"),
                       ("proxy-list-with-schemes", "http=http://proxy.example:8080;https=https://proxy.example:8443"),
                       ("proxy-password-with-slash", "http://me:pa/ss@proxy:3128/"),
                       # Found by fuzzing: "usps" is a scheme here, not a user name; the product took it for the host.
                       ("proxy-other-scheme", "usps://z@rxy:3128")]:
        put("url", name, b"\x02" + text.encode())
    # The registry value ends at its first zero unit.
    put("url", "proxy-zero-unit", b"\x02proxy:3128\0;http=x:1")
    put("url", "proxy-built", b"\x03\x03\x00\x01\x00\x01\x1f\x90\x02\x00\x00\x00\x00\x00\x04\x38")

    # Text: op byte (bit 0 escapes, bit 1 UTF-16LE), then markers and text
    # separated by 0x01.
    put("text", "extract", b"\x00\"dst\":\"\x01\"\x01\x01{\"src\":\"a\",\"dst\":\"b\"},{\"dst\":\"c\"}")
    put("text", "escapes", b"\x01\x01\\u4e2d\\u6587 \\uD83D\\ude00 \\u12")
    put("text", "escapes-bad-digit", b"\x01pre\x01ok \\u12G4")

    # Form: op byte, two "name=value" fields ended by 0x01, then the capture.
    put("form", "capture", b"\x07type\x01image_url\x01BM" + bytes(range(256)) * 2)
    put("form", "texts", b"\x03q=" + "中文 100%".encode() + b"\x01from=\xd8\x00\x01" + b"x" * 57)

    # Headers: op byte (bit 0 UTF-16LE, bit 1 headers built with folding),
    # the raw header text ended by 0x01, then the body.
    put("headers", "charset-and-cookies",
        b"\x00HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=\"GBK\"\r\nSet-Cookie: BAIDUID=1; path=/\r\n"
        b"set-cookie: a = 2 \r\nSet-Cookie: BAIDUID=3\r\n\r\n\x01" + "中文".encode("gbk"))
    # A folded header "A: x" + " y " reads as "x y", blanks trimmed after the join.
    # Blanks inside a quoted charset belong to it.
    put("headers", "quoted-charset-blank", b"\x00HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=\" GBK\"\r\n\r\n\x01x")
    put("headers", "folded", b"\x00HTTP/1.1 200 OK\r\nA: x\r\n y \r\nContent-Type: text/plain;charset=utf-8\r\n\r\n\x01ok")
    put("headers", "folding-built", b"\x02\x01Set-Cookie:\x01a=1;\n\x23b\n\x09")

    # Uninstall: the whole Pindle.ini.
    state = ("[版本号]\r\nID=v\r\n[已安装]\r\n"
             "X8_64=C:\\Program Files\\Corel\\X8\\Draw\\Plugins64\\Pindle.cpg\r\n"
             "X8_64#2=C:\\Program Files\\Corel\\X8\\..\\..\\..\\Windows\\System32\\kernel32.dll\r\n"
             "X8_64#3=C:\\Program Files\\Corel\\X8\\Draw\\Sys\\kernel32.dll\r\n"
             "X7_32=C:\\Program Files (x86)\\Corel\\X7\\Draw\\Up\\Pindle.cpg\r\n"
             "X7_32#2=C:\\Program Files (x86)\\Corel\\X7\\Draw\\Plugins\\Docs.cpg\r\n"
             "X5=C:\\Program Files\\Corel\\X5\\Draw\\Plugins\\Pindle.cpg\r\n"
             "X8_64#4=c:\\program files\\corel\\x8-old\\Draw\\Plugins64\\Pindle.cpg\r\n"
             "X8_64#5=C:\\Program Files\\Corel\\X8. \\Draw\\Plugins64\\CT.exe\r\n")
    put("uninstall", "records", state.encode("gbk"))
    # Found by fuzzing: the planned plug-in named in another letter case is that file, and goes.
    put("uninstall", "other-letter-case",
        "[已安装]\r\nX8_64=C:\\Program Files\\Corel\\X8\\Draw\\PluginS64\\Pindle.cpg\r\n".encode("gbk"))
    put("uninstall", "empty", b"")

    # OCR service decoders: op byte (0 arbitrary text, 1 the worker's picture
    # body from a capture, 2 a name, a zero byte and a value), then the bytes.
    put("ocrd_decode", "form", b"\x00type=commontext&image=data%3Aimage%2Fbmp%3Bbase64%2CQk0%3D&image_url=&x")
    put("ocrd_decode", "base64-lines", b"\x00" + b"QUJD" * 19 + b"\r\nQQ==")
    put("ocrd_decode", "data-address", b"\x00data:image/bmp;base64,Qk0=")
    put("ocrd_decode", "broken-percent", b"\x00a=%4")
    put("ocrd_decode", "capture", b"\x01BM" + bytes(range(256)))
    put("ocrd_decode", "texts", b"\x02from\0" + "中文 a+b&c=d".encode())


if __name__ == "__main__":
    main()
