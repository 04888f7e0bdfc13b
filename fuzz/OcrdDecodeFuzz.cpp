// The OCR service's request decoders (form, percent-encoding, Base64, data
// address) over arbitrary bytes, and against what the worker really sends:
// every body the worker's encoders make must decode back to its input.
#include <string>
#include <vector>

#include "base/Str.h"
#include "fuzz/FuzzInput.h"
#include "ocrd/protocols/Decode.h"
#include "worker/FormEncode.h"
#include "worker/tests/ReferenceEncoders.h"

namespace {

using varn::ocrd::RequestError;

std::string PercentAll(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

size_t Base64Symbols(std::string_view text) {
    size_t n = 0;
    for (char c : text) n += c != '\r' && c != '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varn::fuzz::Input in(data, size);
    const uint8_t op = in.Byte();
    const std::string_view bytes = in.Rest();

    switch (op % 3) {
    case 0: {  // arbitrary text: decoded or refused with a 4xx, nothing else
        try {
            const std::string decoded = varn::ocrd::PercentDecode(bytes);
            FUZZ_CHECK(decoded.size() <= bytes.size());
        } catch (const RequestError& e) {
            FUZZ_CHECK(e.status() >= 400 && e.status() < 500);
        }
        try {
            for (const auto& [name, value] : varn::ocrd::ParseForm(bytes))
                FUZZ_CHECK(name.size() + value.size() <= bytes.size());
        } catch (const RequestError& e) {
            FUZZ_CHECK(e.status() >= 400 && e.status() < 500);
        }
        try {
            const std::string decoded = varn::ocrd::DecodeBase64(bytes);
            const size_t symbols = Base64Symbols(bytes);
            FUZZ_CHECK(symbols % 4 == 0 && decoded.size() <= symbols / 4 * 3 && decoded.size() + 2 >= symbols / 4 * 3);
        } catch (const RequestError& e) {
            FUZZ_CHECK(e.status() >= 400 && e.status() < 500);
        }
        try {
            (void)varn::ocrd::DecodeDataAddress(bytes);
        } catch (const RequestError& e) {
            FUZZ_CHECK(e.status() >= 400 && e.status() < 500);
        }
        break;
    }
    case 1: {  // the worker's picture field decodes back to the capture
        const std::string capture(bytes);
        const std::string base64 = varn::worker::testing::Base64WithLineBreaks(capture);
        FUZZ_CHECK(varn::ocrd::DecodeBase64(base64) == capture);
        const std::string body = varn::worker::BuildBaiduOcrBody(capture);
        const varn::ocrd::FormFields fields = varn::ocrd::ParseForm(body);
        const auto image = fields.find("image");
        FUZZ_CHECK(image != fields.end());
        FUZZ_CHECK(varn::ocrd::DecodeDataAddress(image->second) == capture);
        FUZZ_CHECK(fields.at("type") == "commontext" && fields.at("image_url").empty());
        break;
    }
    case 2: {  // form texts: the worker's encoding and full escaping both come back
        const std::string_view name = bytes.substr(0, bytes.find('\0'));
        const std::string_view value = name.size() < bytes.size() ? bytes.substr(name.size() + 1) : std::string_view{};
        FUZZ_CHECK(varn::ocrd::PercentDecode(PercentAll(value)) == value);
        const varn::ocrd::FormFields escaped =
            varn::ocrd::ParseForm("a=1&" + PercentAll(name) + "=" + PercentAll(value));
        FUZZ_CHECK(escaped.count(std::string(name)) == 1);
        if (name != "a") FUZZ_CHECK(escaped.at(std::string(name)) == value);

        // The worker sends the value as UTF-8 through EncodeFormValue; a text
        // holding "%XX" of its own goes out as it is, so those are left out.
        const std::u16string text = varn::Utf8ToUtf16Lenient(value);
        if (text.find(u'%') == std::u16string::npos) {
            const std::string body = varn::worker::EncodeFormFields({u"q=" + text});
            FUZZ_CHECK(varn::ocrd::ParseForm(body).at("q") == varn::Utf16ToUtf8(text));
        }
        break;
    }
    }
    return 0;
}
