#include "worker/FormEncode.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "worker/CaptureFile.h"

namespace varn::worker {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kImagePrefix = "data%3Aimage%2Fbmp%3Bbase64%2C";
constexpr size_t kLineBytes = 57;  // 19 groups, 76 characters

// Each 12 bits of input are two Base64 characters, and each of those is one
// character or a three-character escape ("+" -> "%2B", "/" -> "%2F"). A table
// holds the URL-encoded pair for every 12-bit value in the low bytes of a
// 64-bit word, in memory order, with its length in the top byte: a pair is
// one load and one 8-byte store, and the output moves on by its length.

static_assert(std::endian::native == std::endian::little, "the pair table is laid out for little-endian stores");

constexpr void AppendEncodedSextet(uint64_t& pair, unsigned& len, unsigned sextet) {
    auto put = [&](char c) { pair |= uint64_t(static_cast<unsigned char>(c)) << (8 * len++); };
    if (sextet < 62) {
        put(kBase64Alphabet[sextet]);
    } else {
        put('%');
        put('2');
        put(sextet == 62 ? 'B' : 'F');
    }
}

constexpr std::array<uint64_t, 4096> MakePairTable() {
    std::array<uint64_t, 4096> table{};
    for (unsigned v = 0; v < 4096; ++v) {
        uint64_t pair = 0;
        unsigned len = 0;
        AppendEncodedSextet(pair, len, v >> 6);
        AppendEncodedSextet(pair, len, v & 63);
        table[v] = pair | uint64_t(len) << 56;
    }
    return table;
}

constexpr std::array<uint64_t, 4096> kPairs = MakePairTable();
constexpr std::string_view kLineBreak = "%0D%0A";
constexpr std::string_view kPadding = "%3D";

unsigned Load24(const unsigned char* p) { return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2]; }

// Six bytes as the top 48 bits of a word; reads eight, so two must follow.
uint64_t Load48Padded(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w) & ~uint64_t(0xFFFF);
}

unsigned PairLength(unsigned v) { return static_cast<unsigned>(kPairs[v] >> 56); }

// Sextets of value 62 or 63 ("+" and "/") in the complete 3-byte groups:
// both have bits 1 to 5 set. Six bytes are eight sextets; each sextet's flag
// lands on its lowest bit and is summed in its own 6-bit lane, which cannot
// overflow within 63 words.
size_t CountEscapedSextets(const unsigned char* p, size_t groups) {
    constexpr uint64_t kLaneLow = 0x041041041041ull << 16;  // bit 0 of each sextet
    size_t count = 0;
    // The last word is left to the group loop below: Load48Padded would read
    // past the input there.
    size_t words = groups >= 2 ? (groups - 1) / 2 : 0;
    groups -= 2 * words;
    while (words > 0) {
        const size_t block = words < 63 ? words : 63;
        uint64_t lanes = 0;
        for (size_t i = 0; i < block; ++i, p += 6) {
            const uint64_t x = Load48Padded(p);
            lanes += (x >> 1) & (x >> 2) & (x >> 3) & (x >> 4) & (x >> 5) & kLaneLow;
        }
        for (int k = 0; k < 8; ++k) count += (lanes >> (16 + 6 * k)) & 63;
        words -= block;
    }
    for (; groups > 0; --groups, p += 3) {
        const unsigned x = Load24(p);
        count += (PairLength(x >> 12) + PairLength(x & 0xFFF) - 4) / 2;
    }
    return count;
}

size_t EncodedImageSize(std::string_view capture) {
    const auto* p = reinterpret_cast<const unsigned char*>(capture.data());
    const size_t n = capture.size();
    const size_t groups = n / 3;
    size_t size = kImagePrefix.size() + 4 * groups + 2 * CountEscapedSextets(p, groups);
    size += (n / kLineBytes) * kLineBreak.size();
    const unsigned char* tail = p + 3 * groups;
    if (n % 3 == 1) {
        size += PairLength(unsigned(tail[0]) << 4) + 2 * kPadding.size();
    } else if (n % 3 == 2) {
        size += PairLength((unsigned(tail[0]) << 4) | (tail[1] >> 4)) + 1 + kPadding.size();
    }
    return size;
}

char* PutPair(char* out, unsigned v) {
    const uint64_t pair = kPairs[v];
    std::memcpy(out, &pair, 8);
    return out + (pair >> 56);
}

char* PutPairExact(char* out, unsigned v) {
    const uint64_t pair = kPairs[v];
    const unsigned len = static_cast<unsigned>(pair >> 56);
    std::memcpy(out, &pair, len);
    return out + len;
}

char* PutText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Writes the encoded picture at out; returns its end. Inside a full line the
// 8-byte stores may run up to 6 bytes past the last pair, which the line
// break written next covers, so nothing lands beyond the value's end.
char* PutEncodedImage(char* out, std::string_view capture) {
    const auto* p = reinterpret_cast<const unsigned char*>(capture.data());
    const size_t n = capture.size();
    out = PutText(out, kImagePrefix);
    for (size_t lines = n / kLineBytes; lines > 0; --lines) {
        // Nine 6-byte steps read at most to byte 55 of the line's 57.
        for (int k = 0; k < 9; ++k, p += 6) {
            const uint64_t w = Load48Padded(p);
            out = PutPair(out, static_cast<unsigned>(w >> 52));
            out = PutPair(out, static_cast<unsigned>(w >> 40) & 0xFFF);
            out = PutPair(out, static_cast<unsigned>(w >> 28) & 0xFFF);
            out = PutPair(out, static_cast<unsigned>(w >> 16) & 0xFFF);
        }
        const unsigned x = Load24(p);
        p += 3;
        out = PutPair(out, x >> 12);
        out = PutPair(out, x & 0xFFF);
        out = PutText(out, kLineBreak);
    }
    size_t rest = n % kLineBytes;
    for (; rest >= 3; rest -= 3, p += 3) {
        const unsigned x = Load24(p);
        out = PutPairExact(out, x >> 12);
        out = PutPairExact(out, x & 0xFFF);
    }
    if (rest == 1) {
        out = PutPairExact(out, unsigned(p[0]) << 4);
        out = PutText(PutText(out, kPadding), kPadding);
    } else if (rest == 2) {
        out = PutPairExact(out, (unsigned(p[0]) << 4) | (p[1] >> 4));
        *out++ = kBase64Alphabet[(p[1] & 15u) << 2];  // below 62: no escape
        out = PutText(out, kPadding);
    }
    return out;
}

}  // namespace

std::string BuildImageFormBody(std::string_view before, std::string capture, std::string_view after) {
    std::string body;
    body.resize(before.size() + EncodedImageSize(capture) + after.size());
    char* out = PutText(body.data(), before);
    out = PutEncodedImage(out, capture);
    std::string().swap(capture);
    PutText(out, after);
    return body;
}

std::string BuildBaiduOcrBody(std::string capture) {
    return BuildImageFormBody("type=commontext&image=", std::move(capture), "&image_url=");
}

std::string BuildBaiduOcrBodyFromFile(const std::u16string& path) { return BuildBaiduOcrBody(ReadFileNoShare(path)); }

}  // namespace varn::worker
