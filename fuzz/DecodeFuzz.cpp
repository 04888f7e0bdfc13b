// Reply decoding: Content-Encoding (gzip, deflate, lists of codings) and the
// charsets of Content-Type, plus the GBK conversions both INI files and the
// translation texts go through.
#include <zlib.h>

#include <string>

#include "base/Error.h"
#include "base/Gbk.h"
#include "base/Str.h"
#include "fuzz/FuzzInput.h"
#include "net/Charset.h"
#include "net/Decode.h"

namespace {

// Small enough that the fuzzer's inputs can reach it.
constexpr size_t kLimit = size_t{1} << 20;

const char16_t* const kEncodings[] = {
    u"", u"identity", u"gzip", u"x-gzip", u"deflate", u"GZIP", u"deflate, gzip", u"gzip,deflate", u"br", u"gzip, br"};
const char16_t* const kCharsets[] = {u"",
                                     u"utf-8",
                                     u"UTF-8",
                                     u"gbk",
                                     u"GB2312",
                                     u"gb18030",
                                     u"big5",
                                     u"iso-8859-1",
                                     u"windows-1252",
                                     u"utf-16le",
                                     u"utf-16be",
                                     u"shift_jis"};

// windowBits: 15 zlib, -15 raw deflate, 31 gzip.
std::string Compress(std::string_view data, int windowBits, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::u16string AsciiOtherThanQuestionMarks(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (c < 128 && c != u'?') out.push_back(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varn::fuzz::Input in(data, size);
    const uint8_t op = in.Byte();
    const uint8_t pick = in.Byte();
    const std::string_view bytes = in.Rest();

    switch (op % 4) {
    case 0: {  // any body under any coding: decoded within the limit, or refused
        const std::u16string encoding = kEncodings[pick % std::size(kEncodings)];
        try {
            const std::string decoded = varn::net::DecodeContentEncoding(encoding, std::string(bytes), kLimit);
            if (encoding.empty() || encoding == u"identity" || encoding == u"br" || bytes.empty())
                FUZZ_CHECK(decoded == bytes);
            else
                FUZZ_CHECK(decoded.size() <= kLimit);
        } catch (const varn::Error&) {
        }
        break;
    }
    case 1: {  // what a server compresses comes back whole, bytes after the stream ignored
        static const int kWindows[] = {31, 15, -15};
        static const char16_t* const kNames[] = {u"gzip", u"deflate", u"deflate"};
        const int kind = pick % 3;
        const std::string packed = Compress(bytes, kWindows[kind], pick / 3 % 10);
        const std::string trailer = (pick & 0x80) ? std::string("\0junk", 5) : std::string();
        FUZZ_CHECK(varn::net::DecodeContentEncoding(kNames[kind], packed + trailer, kLimit) == bytes);
        // One byte short is a truncated stream, never a silently short body.
        if (!bytes.empty() && kind != 2) {
            bool refused = false;
            try {
                refused = varn::net::DecodeContentEncoding(kNames[kind], packed.substr(0, packed.size() - 1), kLimit) !=
                          bytes;
            } catch (const varn::Error&) {
                refused = true;
            }
            FUZZ_CHECK(refused);
        }
        break;
    }
    case 2: {  // charsets: strict UTF-8 round-trips, the rest only ever refuse with varn::Error
        const std::u16string charset = kCharsets[pick % std::size(kCharsets)];
        try {
            const std::u16string text = varn::net::DecodeCharset(bytes, charset);
            if (charset.empty() || charset == u"utf-8" || charset == u"UTF-8")
                FUZZ_CHECK(varn::Utf16ToUtf8(text) == bytes);
        } catch (const varn::Error&) {
        }
        break;
    }
    case 3: {  // GBK: a unit without a GBK form becomes "?" alone, its neighbours survive
        const std::u16string text = varn::fuzz::Units(bytes);
        const std::string gbk = varn::Utf16ToGbk(text);
        const std::u16string back = varn::GbkToUtf16(gbk);
        FUZZ_CHECK(AsciiOtherThanQuestionMarks(back) == AsciiOtherThanQuestionMarks(text));
        (void)varn::GbkToUtf16(bytes);
        break;
    }
    }
    return 0;
}
