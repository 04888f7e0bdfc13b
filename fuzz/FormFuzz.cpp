// The form encoders: the image body built straight into its final size must
// equal what the plain encoders make of the same lines, and every encoding
// must decode back to its input.
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/Str.h"
#include "fuzz/FuzzInput.h"
#include "worker/Encoders.h"
#include "worker/FormEncode.h"
#include "worker/tests/ReferenceEncoders.h"

namespace {

using namespace varn::worker;
using varn::worker::testing::Base64WithLineBreaks;

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes the lines, checking their layout on the way: 76 characters and
// CR LF per full line, "=" only as the final padding.
std::string DecodeBase64Lines(const std::string& text) {
    std::string bytes;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            line = text.substr(pos);
            pos = text.size();
            FUZZ_CHECK(!line.empty());
        } else {
            line = text.substr(pos, end - pos);
            pos = end + 2;
            FUZZ_CHECK(line.size() == 76);
        }
        FUZZ_CHECK(line.size() % 4 == 0 && line.size() <= 76);
        for (size_t i = 0; i < line.size(); i += 4) {
            int v[4];
            int pad = 0;
            for (int k = 0; k < 4; ++k) {
                v[k] = Base64Value(line[i + k]);
                if (line[i + k] == '=') {
                    FUZZ_CHECK(k >= 2 && i + 4 == line.size() && pos == text.size());
                    ++pad;
                    v[k] = 0;
                } else {
                    FUZZ_CHECK(v[k] >= 0 && pad == 0);
                }
            }
            const uint32_t n = v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3];
            bytes.push_back(static_cast<char>(n >> 16));
            if (pad < 2) bytes.push_back(static_cast<char>(n >> 8 & 0xFF));
            if (pad < 1) bytes.push_back(static_cast<char>(n & 0xFF));
        }
    }
    return bytes;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// What a server makes of a form value: "+" a space, "%XX" a byte.
std::string FormDecode(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '+') {
            out.push_back(' ');
        } else if (value[i] == '%') {
            FUZZ_CHECK(i + 2 < value.size() && Hex(value[i + 1]) >= 0 && Hex(value[i + 2]) >= 0);
            out.push_back(static_cast<char>(Hex(value[i + 1]) * 16 + Hex(value[i + 2])));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

bool FormSafe(std::string_view encoded) {
    for (char c : encoded)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("-._~+%").find(c) != std::string_view::npos))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varn::fuzz::Input in(data, size);
    const uint8_t op = in.Byte();
    const std::string_view fieldA = in.Field('\x01');
    const std::string_view fieldB = in.Field('\x01');
    const std::string capture(in.Rest());

    // Base64 with its line breaks decodes back to the capture.
    const std::string base64 = Base64WithLineBreaks(capture);
    FUZZ_CHECK(DecodeBase64Lines(base64) == capture);

    // The plain path: the picture's value as a text, then the generic form
    // encoder over "name=value" lines.
    const std::u16string imageValue = u"data%3Aimage%2Fbmp%3Bbase64%2C" + UrlEncodeText(varn::AsciiToUtf16(base64));

    // Names without "=" or "&" and values as UTF-16 units, lone surrogates too.
    std::u16string nameA = varn::fuzz::Widen(fieldA.substr(0, fieldA.find_first_of("=&")));
    std::u16string nameB = varn::fuzz::Widen(fieldB.substr(0, fieldB.find_first_of("=&")));
    if (nameA.empty()) nameA = u"type";
    if (nameB.empty()) nameB = u"image_url";
    const std::u16string valueA = (op & 1) ? varn::fuzz::Units(fieldA) : varn::fuzz::Widen(fieldA);
    const std::u16string valueB = (op & 2) ? varn::fuzz::Units(fieldB) : varn::fuzz::Widen(fieldB);
    const std::vector<std::u16string> before{nameA + u"=" + valueA};
    const std::vector<std::u16string> after{nameB + u"=" + valueB};
    std::vector<std::u16string> lines = before;
    lines.push_back(u"image=" + imageValue);
    lines.push_back(after.front());
    const std::string plain = EncodeFormFields(lines);

    const std::string fast =
        BuildImageFormBody(EncodeFormFields(before) + "&image=", capture, "&" + EncodeFormFields(after));
    FUZZ_CHECK(fast == plain);
    if (op & 4)
        FUZZ_CHECK(BuildBaiduOcrBody(capture) ==
                   EncodeFormFields({u"type=commontext", u"image=" + imageValue, u"image_url="}));

    // A form value is form-safe text that decodes to the UTF-8 of the value
    // (lone surrogates as U+FFFD) when it held no "%XX" of its own.
    const std::string encoded = EncodeFormValue(valueA);
    FUZZ_CHECK(FormSafe(encoded));
    if (valueA.find(u'%') == std::u16string::npos) FUZZ_CHECK(FormDecode(encoded) == varn::Utf16ToUtf8(valueA));

    // UrlEncodeText keeps every unit's value: each decodes from its own bytes.
    const std::u16string urlEncoded = UrlEncodeText(valueB);
    FUZZ_CHECK(varn::Utf16ToAsciiLossy(urlEncoded).find('?') == std::string::npos);
    const std::string urlBytes = FormDecode(varn::Utf16ToAsciiLossy(urlEncoded));
    std::string expected;
    for (char16_t unit : valueB) expected += varn::CodeUnitToUtf8(unit);
    FUZZ_CHECK(urlBytes == expected);
    return 0;
}
