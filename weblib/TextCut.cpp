#include "weblib/TextCut.h"

#include <algorithm>

#include "base/Error.h"
#include "base/Str.h"

namespace varn::weblib {
namespace {

constexpr auto npos = std::u16string::npos;

// Strict hexadecimal: no sign, blank or prefix; empty is an error.
char16_t ParseEscapeDigits(const std::u16string& digits) {
    if (digits.empty()) throw ConvertError(u"'' is not a valid integer value");
    unsigned value = 0;
    for (char16_t c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0) throw ConvertError(u"'" + digits + u"' is not a valid integer value");
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<char16_t>(value);
}

}  // namespace

void ExtractFirst(std::u16string start, std::u16string stop, std::u16string source, std::u16string& out) {
    size_t from = 0;
    if (!start.empty()) {
        const size_t p = source.find(start);
        if (p != npos) from = p + start.size();
    }
    // The stop marker is looked for only after the start marker.
    const size_t end = stop.empty() ? npos : source.find(stop, from);
    out.append(source, from, end == npos ? npos : end - from);
}

void ExtractAll(std::u16string start, std::u16string stop, std::u16string source, std::u16string& out) {
    if (start.empty()) return;
    size_t pos = 0;
    for (;;) {
        const size_t p = source.find(start, pos);
        if (p == npos) return;
        pos = p + start.size();
        const size_t end = stop.empty() ? npos : source.find(stop, pos);
        if (end == npos) {
            out.append(source, pos);
            return;
        }
        out.append(source, pos, end - pos);
        pos = end;  // the next start marker may begin inside this stop marker
    }
}

void DecodeUnicodeEscapes(std::u16string source, std::u16string& out) {
    size_t pos = 0;
    for (;;) {
        const size_t p = source.find(u"\\u", pos);
        if (p == npos) {
            out.append(source, pos);
            return;
        }
        const size_t digitsAt = p + 2;
        const size_t digitCount = std::min<size_t>(4, source.size() - digitsAt);
        // Parse before appending: a failing escape must not leave its leading text behind.
        const char16_t unit = ParseEscapeDigits(source.substr(digitsAt, digitCount));
        out.append(source, pos, p - pos);
        out.push_back(unit);
        pos = digitsAt + digitCount;
    }
}

}  // namespace varn::weblib
