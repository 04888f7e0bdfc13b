/*
 * Compresses a sample text with zlib in each wrapping a server may use and checks that
 * DecodeContentEncoding restores it. Further tests cover what must pass through unchanged, which
 * damage must raise an Error, and where the output limit lies. The tests share the Compress helper
 * and the sample text but no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/Error.h"
#include "net/Decode.h"

using namespace varn;
using namespace varn::net;

namespace {

// windowBits: 16 + 15 gzip, 15 zlib-wrapped, -15 raw deflate.
std::string Compress(const std::string& in, int windowBits) {
    // Zeroing leaves the allocator fields null, which makes zlib use its own.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers the worst case for a single Z_FINISH call, so the one deflate below can
    // reach Z_STREAM_END without a loop.
    std::string out(deflateBound(&z, in.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const std::string kText = "{\"words_result\":[{\"words\":\"\xE4\xBD\xA0\"}]}" + std::string(3000, 'x');

}  // namespace

TEST(DecodeContentEncoding, UndoesKnownCodings) {
    // "deflate" must work both zlib-wrapped and raw, as servers send either. A list names the
    // codings in the order they were applied, so "deflate, gzip" has the zlib stream inside and
    // gzip outside.
    const struct {
        const char16_t* encoding;
        std::string body;
    } cases[] = {
        {u"gzip", Compress(kText, 31)},
        {u"GZIP", Compress(kText, 31)},
        {u"x-gzip", Compress(kText, 31)},
        {u"deflate", Compress(kText, 15)},
        {u"deflate", Compress(kText, -15)},
        {u"deflate, gzip", Compress(Compress(kText, 15), 31)},
        {u"identity", kText},
        {u"", kText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeContentEncoding(c.encoding, c.body), kText)
            << testing::PrintToString(std::u16string(c.encoding));
    }
}

TEST(DecodeContentEncoding, LeavesUnknownCodingsAndEmptyBodiesAlone) {
    const std::string brotli = "\x1b\x03\x00\xf8";
    EXPECT_EQ(DecodeContentEncoding(u"br", brotli), brotli);
    // Undone from the end: gzip is removed, then the unknown coding stops it.
    EXPECT_EQ(DecodeContentEncoding(u"br, gzip", Compress(brotli, 31)), brotli);
    EXPECT_EQ(DecodeContentEncoding(u"gzip", ""), "");
}

TEST(DecodeContentEncoding, CorruptOrTruncatedStreamsAreErrors) {
    const std::string gz = Compress(kText, 31);
    std::string flipped = Compress(kText, 15);
    // XOR with a nonzero value is certain to change the byte. Even if the damaged data still
    // inflates, the zlib checksum at the end can expose it.
    flipped[flipped.size() / 2] ^= 0x55;
    // The gzip trailer has 8 bytes, so cutting 6 leaves the compressed data whole and must still
    // fail. Four FF bytes are neither a zlib header nor a valid raw deflate block, so both
    // readings of "deflate" fail.
    const struct {
        const char16_t* encoding;
        std::string body;
    } cases[] = {
        {u"gzip", kText},                        // not compressed at all
        {u"gzip", gz.substr(0, gz.size() - 6)},  // cut inside the trailer
        {u"gzip", gz.substr(0, 20)},
        {u"deflate", flipped},
        {u"deflate", "\xFF\xFF\xFF\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DecodeContentEncoding(c.encoding, c.body), Error) << c.body.size();
    }
}

TEST(DecodeContentEncoding, BytesAfterACompleteStreamAreIgnored) {
    EXPECT_EQ(DecodeContentEncoding(u"gzip", Compress(kText, 31) + "\r\n"), kText);
}

TEST(DecodeContentEncoding, OutputIsCappedAgainstDecompressionBombs) {
    const std::string zeros(1 << 20, '\0');
    const std::string bomb = Compress(zeros, 31);
    // A megabyte of zeros packs into under 4 KB, so the size of the input gives no warning of the
    // output.
    ASSERT_LT(bomb.size(), 4096u);
    // The limit is inclusive: 1048575 is one byte too few, while 1048576 in the next check is
    // enough.
    EXPECT_THROW(DecodeContentEncoding(u"gzip", bomb, zeros.size() - 1), Error);
    EXPECT_EQ(DecodeContentEncoding(u"gzip", bomb, zeros.size()), zeros);
    // The raw deflate route has to obey the limit as well.
    EXPECT_THROW(DecodeContentEncoding(u"deflate", Compress(zeros, -15), 65536), Error);
}
