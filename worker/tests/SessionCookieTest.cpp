// The Baidu session cookie: the MD5 of today's short date.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "base/Str.h"
#include "worker/Md5.h"
#include "worker/SessionCookie.h"
#include "worker/SessionDate.h"

namespace varn::worker {
namespace {

// Lower-case hex, high half of each byte first, so 0xd4 gives "d4". The published digests are
// written this way; the cookie uses upper case.
std::string Hex(const Md5Digest& d) {
    std::string s;
    for (uint8_t b : d) {
        s += "0123456789abcdef"[b >> 4];
        s += "0123456789abcdef"[b & 15];
    }
    return s;
}

// The 62-character input leaves no room for padding and length in its 64-byte block, and the
// 80-character one is longer than a block, so both make the digest run over two blocks.
TEST(Md5, Rfc1321Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(Hex(Md5(input)), digest) << input;
    // Zero bytes are data, not terminators.
    EXPECT_NE(Hex(Md5(std::string("a\0b", 3))), Hex(Md5("a")));
}

TEST(SessionCookie, IsUpperHexMd5OfTheDate) {
    // md5("2018/6/28") = b7f86a6b0dd1b1797f68d44776faff11
    EXPECT_EQ(SessionCookieFor(u"2018/6/28"), u"BAIDUID=B7F86A6B0DD1B1797F68D44776FAFF11:FG=1");
}

// Units from 128 on are hashed as '?', not truncated to their low byte.
TEST(SessionCookie, NonAsciiUnitsHashAsQuestionMark) {
    // md5("2018?6?28?") = 81164e6138097d86e781994d6bac84a6
    EXPECT_EQ(SessionCookieFor(u"2018年6月28日"), u"BAIDUID=81164E6138097D86E781994D6BAC84A6:FG=1");
    // The units tested are the first one past ASCII and an unpaired surrogate, which needs no
    // partner to be replaced. U+007F, the last ASCII unit, must still be hashed as itself.
    const std::u16string question = SessionCookieFor(u"?");
    EXPECT_EQ(SessionCookieFor(std::u16string(1, char16_t(0x80))), question);
    EXPECT_EQ(SessionCookieFor(std::u16string(1, char16_t(0xD800))), question);
    EXPECT_EQ(SessionCookieFor(u"\u0141"), question);  // low byte 0x41 is 'A'
    EXPECT_NE(SessionCookieFor(u"\u007F"), question);
}

TEST(SessionCookie, TodaysCookieHasItsShapeAndIsStable) {
    // Taken before the cookies are made: if the date is unchanged afterwards, both cookies come
    // from the same day and must be equal.
    const std::u16string before = TodayShortDate();
    const std::u16string a = MakeSessionCookie();
    const std::u16string b = MakeSessionCookie();
    // 8 characters of "BAIDUID=", 32 hex digits and 5 of ":FG=1" make 45. The length is asserted
    // because the substr below relies on it.
    ASSERT_EQ(a.size(), 45u);
    EXPECT_TRUE(a.starts_with(u"BAIDUID="));
    EXPECT_TRUE(a.ends_with(u":FG=1"));
    for (char16_t c : a.substr(8, 32)) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << int(c);
    if (TodayShortDate() == before) {  // unless midnight passed in between
        EXPECT_EQ(a, b);
    }
}

TEST(SessionDate, NamesTheCurrentYear) {
    // The form of a short date varies between systems, so the test only looks for a four-digit
    // year somewhere in it.
    const std::u16string date = TodayShortDate();
    const auto now = std::chrono::system_clock::now();
    // This year is UTC, while the date is local: late on 31 December in UTC, a zone to the east is
    // already in the next year.
    const int year = static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now)).year());
    // Near New Year the local and UTC years can differ by one.
    const bool found = date.find(AsciiToUtf16(std::to_string(year))) != std::u16string::npos ||
                       date.find(AsciiToUtf16(std::to_string(year - 1))) != std::u16string::npos ||
                       date.find(AsciiToUtf16(std::to_string(year + 1))) != std::u16string::npos;
    EXPECT_TRUE(found) << Utf16ToUtf8(date);
}

}  // namespace
}  // namespace varn::worker
