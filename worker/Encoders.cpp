#include "worker/Encoders.h"

#include "base/Str.h"

namespace varn::worker {
namespace {

constexpr bool IsAsciiAlnum(unsigned c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr bool KeptByUrlEncodeText(unsigned c) {
    if (IsAsciiAlnum(c)) return true;
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '@':
    case '_':
        return true;
    default:
        return false;
    }
}

// Out is a string of char or char16_t.
template <class Out>
void AppendPercent(Out& out, unsigned char byte) {
    out.push_back('%');
    out.push_back(kHexDigitsUpper[byte >> 4]);
    out.push_back(kHexDigitsUpper[byte & 15]);
}

}  // namespace

std::u16string UrlEncodeText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        if (KeptByUrlEncodeText(unit)) {
            out.push_back(unit);
        } else if (unit == u' ') {
            out.push_back(u'+');
        } else if (unit >= 0x80) {
            for (char b : CodeUnitToUtf8(unit)) AppendPercent(out, static_cast<unsigned char>(b));
        } else {
            AppendPercent(out, static_cast<unsigned char>(unit));
        }
    }
    return out;
}

std::string EncodeFormValue(std::u16string_view text) {
    const std::string bytes = Utf16ToUtf8(text);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '%' && i + 2 < bytes.size() && HexDigitValue(static_cast<unsigned char>(bytes[i + 1])) >= 0 &&
            HexDigitValue(static_cast<unsigned char>(bytes[i + 2])) >= 0) {
            out.append(bytes, i, 3);
            i += 2;
        } else if (b == ' ') {
            out.push_back('+');
        } else if (IsAsciiAlnum(b) || b == '-' || b == '.' || b == '_' || b == '~') {
            out.push_back(static_cast<char>(b));
        } else {
            AppendPercent(out, b);
        }
    }
    return out;
}

std::string EncodeFormFields(const std::vector<std::u16string>& lines) {
    std::string body;
    for (const std::u16string& line : lines) {
        const size_t eq = line.find(u'=');
        if (eq == std::u16string::npos || eq == 0) continue;
        body += Utf16ToUtf8(std::u16string_view(line).substr(0, eq));
        body += '=';
        body += EncodeFormValue(std::u16string_view(line).substr(eq + 1));
        body += '&';
    }
    if (!body.empty()) body.pop_back();
    return body;
}

}  // namespace varn::worker
