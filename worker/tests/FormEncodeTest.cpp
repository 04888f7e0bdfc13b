/*
 * Checks the encoders one layer at a time, then the builders that do the same work in one go.
 * Base64 with line breaks, URL encoding and form encoding are pinned by tables of literal results.
 * Those step-by-step encodings then supply the expected body for the fused Baidu builder, so the
 * tables must hold for that comparison to mean anything.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/Str.h"
#include "tests/support/TempDir.h"
#include "worker/Encoders.h"
#include "worker/FormEncode.h"
#include "worker/tests/ReferenceEncoders.h"

using namespace varn;
using namespace varn::worker;
using varn::testing::TempDir;
using varn::worker::testing::Base64WithLineBreaks;
using varn::worker::testing::EncodedImageValue;

namespace {

std::string Bytes(size_t n, char c) { return std::string(n, c); }

// The generator is taken by reference, so successive calls continue one sequence instead of
// repeating the same bytes.
std::string RandomBytes(size_t n, std::mt19937& rng) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

}  // namespace

// 57 bytes make 19 groups of three, thus 76 characters, and a break follows even when no input is
// left. 56 bytes also give 76 characters, but the last is padding and no break follows.
TEST(Base64, EncodesWithALineBreakAfterEachFull57Bytes) {
    const std::string full76(76, 'A');
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"M", "TQ=="},
        {"Ma", "TWE="},
        {"Man", "TWFu"},
        {"\xFB\xFF\xBF", "+/+/"},
        {"any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
        // 76 characters closed by padding: not a full line of input, no break.
        {Bytes(56, 0), std::string(74, 'A') + "A="},
        {Bytes(57, 0), full76 + "\r\n"},
        {Bytes(58, 0), full76 + "\r\nAA=="},
        {Bytes(114, 0), full76 + "\r\n" + full76 + "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Base64WithLineBreaks(c.in), c.out) << c.in.size() << " bytes";
}

TEST(EncodedImageValue, EndsAsTheCaptureSizeDemands) {
    TempDir dir;
    const std::u16string prefix = u"data%3Aimage%2Fbmp%3Bbase64%2C";
    // Each 0xFF byte triple encodes as "////", so 57 of them give 76 slashes, each escaped as
    // "%2F".
    std::u16string slashes;
    for (int i = 0; i < 76; ++i) slashes += u"%2F";
    EXPECT_EQ(EncodedImageValue(dir.Write("57.bmp", Bytes(57, '\xFF'))), prefix + slashes + u"%0D%0A");

    // The 58th byte starts a second line: "M" becomes "TQ==", whose two "=" are escaped as "%3D"
    // after the escaped CR LF.
    const std::u16string v58 = EncodedImageValue(dir.Write("58.bmp", Bytes(58, 'M')));
    EXPECT_TRUE(v58.ends_with(u"%0D%0ATQ%3D%3D")) << Utf16ToAsciiLossy(v58);
    EXPECT_EQ(EncodedImageValue(dir.Write("0.bmp", "")), prefix);
}

// Works per UTF-16 unit, so U+1F600 goes out as D83D, "%ED%A0%BD", and DE00, "%ED%B8%80", not as
// one four-byte sequence. The set left plain also differs from EncodeFormValue: "!" and "*" stay
// here while "~" is escaped.
TEST(UrlEncodeText, EncodesEachCodeUnit) {
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"a b/\u00e9", u"a+b%2F%C3%A9"},
        {u"AZaz09!$'()*-.@_", u"AZaz09!$'()*-.@_"},
        {u"+/=\r\n", u"%2B%2F%3D%0D%0A"},
        {u"~%&#,:;?[]", u"%7E%25%26%23%2C%3A%3B%3F%5B%5D"},
        {std::u16string(u"\0\x1F\x7F", 3), u"%00%1F%7F"},
        {u"\u0080\u4f60\uFFFF", u"%C2%80%E4%BD%A0%EF%BF%BF"},
        // Pair halves one at a time, each in the 3-byte form of its value.
        {u"\U0001F600", u"%ED%A0%BD%ED%B8%80"},
        {std::u16string(1, char16_t(0xDC00)) + u"x" + char16_t(0xD800), u"%ED%B0%80x%ED%A0%80"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncodeText(c.in), c.out) << Utf16ToAsciiLossy(c.out);
}

// A "%" stays only when two hex digits follow it: in "%%41" the first becomes "%25" and "%41" is
// kept. This lets a value that is already URL-encoded pass through without being escaped twice.
// Surrogate pairs are joined here, giving four bytes for U+1F600.
TEST(EncodeFormValue, KeepsEscapesAndEncodesEveryOtherByte) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"%41%g", "%41%25g"},
        {u"%", "%25"},
        {u"%4", "%254"},
        {u"%aF%", "%aF%25"},
        {u"%%41", "%25%41"},
        {u"a b", "a+b"},
        {u"-._~", "-._~"},
        {u"!*'()+=&/", "%21%2A%27%28%29%2B%3D%26%2F"},
        {std::u16string(u"\0\t\x7F", 3), "%00%09%7F"},
        {u"\u00e9\u4f60", "%C3%A9%E4%BD%A0"},
        {u"\U0001F600", "%F0%9F%98%80"},
        // A lone surrogate has no UTF-8 form: it goes out as U+FFFD.
        {std::u16string(1, char16_t(0xD800)), "%EF%BF%BD"},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeFormValue(c.in), c.out) << c.out;
}

// A line counts only with a non-empty name before its first "="; an empty value is still sent.
// Later "=" signs belong to the value, so "a=b=c" gives "a=b%3Dc".
TEST(EncodeFormFields, JoinsNamedLinesAndDropsTheRest) {
    struct Case {
        std::vector<std::u16string> lines;
        std::string body;
    } cases[] = {
        {{u"a=1 2", u"=x", u"b", u"c=%41%g"}, "a=1+2&c=%41%25g"},
        {{}, ""},
        {{u"=x", u"b", u""}, ""},
        {{u"k=", u"image_url="}, "k=&image_url="},
        {{u"a=b=c"}, "a=b%3Dc"},
        // Names go out as they are, only turned into UTF-8.
        {{u"a b&\u00e9=v w"}, "a b&\xC3\xA9=v+w"},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeFormFields(c.lines), c.body) << c.body;
}

// The fused builder must be byte for byte what the step-by-step encodings give.
TEST(BuildBaiduOcrBody, EqualsTheFormFieldsOfItsThreeLines) {
    TempDir dir;
    // The fixed seed gives the same captures on every run, so a failing size can be reproduced.
    std::mt19937 rng(12345);
    std::vector<std::string> captures;
    // Lengths 0 to 200 cover every remainder of a 57-byte line and of a three-byte group, with up
    // to three full lines.
    for (size_t n = 0; n <= 200; ++n) captures.push_back(RandomBytes(n, rng));
    // Past the counter's 63-word blocks, and all escapes ("/" everywhere).
    for (size_t n : {377u, 378u, 379u, 756u, 761u, 57u * 70, 4099u}) {
        captures.push_back(RandomBytes(n, rng));
        captures.push_back(Bytes(n, '\xFF'));
        // 0xFB bytes encode as "+/v7", a mix of escaped and plain characters, between the random
        // data and the all-escape case.
        captures.push_back(Bytes(n, '\xFB'));
    }
    for (const std::string& capture : captures) {
        const std::u16string path = dir.Write("test.bmp", capture);
        // The image value is already URL-encoded here; the form encoder keeps its escapes and so
        // adds nothing to them.
        const std::string expected =
            EncodeFormFields({u"type=commontext", u"image=" + EncodedImageValue(path), u"image_url="});
        ASSERT_EQ(BuildBaiduOcrBody(capture), expected) << capture.size() << " bytes";
        ASSERT_EQ(BuildBaiduOcrBodyFromFile(path), expected) << capture.size() << " bytes";
    }
}

TEST(BuildImageFormBody, PutsThePictureBetweenTheGivenFields) {
    // "Man" gives "TWFu" and the two bytes left give "+/8=", of which "8" alone needs no escape.
    // Empty input still yields the data prefix, and the surrounding fields are copied as given.
    EXPECT_EQ(BuildImageFormBody("imgBase=", "Man\xFB\xFF", "&lang=auto&company="),
              "imgBase=data%3Aimage%2Fbmp%3Bbase64%2CTWFu%2B%2F8%3D&lang=auto&company=");
    EXPECT_EQ(BuildImageFormBody("", "", ""), "data%3Aimage%2Fbmp%3Bbase64%2C");
}
