#include <gtest/gtest.h>

#include <string>

#include "ocrd/protocols/Decode.h"
#include "worker/FormEncode.h"

using namespace varn::ocrd;

namespace {

// Every byte value, so the round trips below cover the whole alphabet and
// the padding of each remainder.
std::string AllBytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

int StatusOf(auto&& call) {
    try {
        call();
    } catch (const RequestError& e) {
        return e.status();
    }
    return 0;
}

}  // namespace

TEST(Decode, ReadsTheBodiesTheWorkerBuilds) {
    // Sizes around the 57-byte line of the worker's Base64 (a break after
    // the last full line, none after a short one) and the empty capture.
    for (const size_t size : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 114u, 1000u}) {
        const std::string capture = AllBytes(size);
        const FormFields baidu = ParseForm(varn::worker::BuildBaiduOcrBody(capture));
        EXPECT_EQ(baidu.at("type"), "commontext");
        EXPECT_EQ(baidu.at("image_url"), "");
        EXPECT_EQ(DecodeDataAddress(baidu.at("image")), capture) << size;

        const FormFields youdao =
            ParseForm(varn::worker::BuildImageFormBody("imgBase=", capture, "&lang=auto&company="));
        EXPECT_EQ(youdao.at("lang"), "auto");
        EXPECT_EQ(youdao.at("company"), "");
        EXPECT_EQ(DecodeDataAddress(youdao.at("imgBase")), capture) << size;
    }
}

TEST(Decode, FormFieldsAndPercentEncoding) {
    const FormFields f = ParseForm("a=1+2&&b&c=%41%2b%e4%B8%ad&a=later&=v&d=x=y");
    EXPECT_EQ(f.at("a"), "1 2");  // the first of repeated names wins
    EXPECT_EQ(f.at("b"), "");
    EXPECT_EQ(f.at("c"), "A+\xE4\xB8\xAD");
    EXPECT_EQ(f.at(""), "v");
    EXPECT_EQ(f.at("d"), "x=y");
    EXPECT_EQ(f.size(), 5u);
    EXPECT_TRUE(ParseForm("").empty());

    for (const char* broken : {"a=%", "a=%4", "a=%4g", "a=%%41", "%zz=1", "a=1&b=%G0"})
        EXPECT_EQ(StatusOf([&] { ParseForm(broken); }), 400) << broken;
}

TEST(Decode, Base64WithBreaksAndItsFaults) {
    struct Case {
        const char* text;
        const char* bytes;  // nullptr: refused
    } cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW\r\nFu\r\n", "Man"},
        {"\r\n", ""},
        {"TWF", nullptr},       // cut short
        {"TQ=", nullptr},       // padding cut short
        {"T===", nullptr},      // too much padding
        {"TQ==TWFu", nullptr},  // data after padding
        {"TW Fu", nullptr},     // a space: "+" decoded by a form that was not encoded
        {"TW\tFu", nullptr},
        {"TWF-", nullptr},  // URL-safe alphabet is not what the worker sends
        {"TWFu\xE4\xB8\xAD", nullptr},
    };
    for (const Case& c : cases) {
        if (c.bytes) {
            EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
        } else {
            EXPECT_EQ(StatusOf([&] { DecodeBase64(c.text); }), 400) << c.text;
        }
    }
}

TEST(Decode, DataAddress) {
    EXPECT_EQ(DecodeDataAddress("data:image/bmp;base64,TWFu"), "Man");
    EXPECT_EQ(DecodeDataAddress("data:image/png;base64,"), "");
    for (const char* bad :
         {"TWFu", "data:image/bmp,TWFu", "data:image/bmp;base64TWFu", "http://x/a.bmp", "data:image/bmp;base64,TW%u"})
        EXPECT_EQ(StatusOf([&] { DecodeDataAddress(bad); }), 400) << bad;
}

TEST(Decode, MediaType) {
    EXPECT_EQ(MediaType("application/x-www-form-urlencoded; charset=UTF-8"), "application/x-www-form-urlencoded");
    EXPECT_EQ(MediaType(" Multipart/Form-Data ;boundary=x"), "multipart/form-data");
    EXPECT_EQ(MediaType(""), "");
}
