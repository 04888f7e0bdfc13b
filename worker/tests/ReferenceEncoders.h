#pragma once
// The step-by-step encodings of the picture's field that the one-pass body
// (worker/FormEncode.h) must match byte for byte: plain Base64 of the whole
// capture, then percent-encoding of that text. Slow and simple on purpose.
#include <string>
#include <string_view>

#include "base/Str.h"
#include "worker/CaptureFile.h"
#include "worker/Encoders.h"

namespace varn::worker::testing {

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding) with CR LF after every 19
// groups, i.e. after each complete 57 input bytes: a positive multiple of 57
// bytes ends with CR LF, and a last line closed by padding never has one,
// even at 76 characters (55 or 56 trailing bytes). No input, no output.
inline std::string Base64WithLineBreaks(std::string_view bytes) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; i += 3) {
        const size_t k = n - i < 3 ? n - i : 3;
        const unsigned x = (unsigned(p[i]) << 16) | (k > 1 ? unsigned(p[i + 1]) << 8 : 0) | (k > 2 ? p[i + 2] : 0);
        out.push_back(kAlphabet[x >> 18]);
        out.push_back(kAlphabet[(x >> 12) & 63]);
        out.push_back(k > 1 ? kAlphabet[(x >> 6) & 63] : '=');
        out.push_back(k > 2 ? kAlphabet[x & 63] : '=');
        if (k == 3 && (i + 3) % 57 == 0) out += "\r\n";
    }
    return out;
}

// Base64WithLineBreaks of the whole file, read with ReadFileNoShare.
inline std::string EncodeFileBase64(const std::u16string& path) { return Base64WithLineBreaks(ReadFileNoShare(path)); }

// The picture field's value for the file: the data address prefix, then the
// percent-encoded Base64 text.
inline std::u16string EncodedImageValue(const std::u16string& path) {
    return u"data%3Aimage%2Fbmp%3Bbase64%2C" + UrlEncodeText(AsciiToUtf16(EncodeFileBase64(path)));
}

}  // namespace varn::worker::testing
