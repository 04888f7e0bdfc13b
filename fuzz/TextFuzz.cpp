// Text cutting over service replies: ExtractFirst, ExtractAll and
// DecodeUnicodeEscapes, with the output aliasing an input as callers do.
#include <string>

#include "base/Error.h"
#include "fuzz/FuzzInput.h"
#include "weblib/TextCut.h"

namespace {

using varn::weblib::DecodeUnicodeEscapes;
using varn::weblib::ExtractAll;
using varn::weblib::ExtractFirst;

bool Contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

void CheckCutting(const std::u16string& start, const std::u16string& stop, const std::u16string& source,
                  const std::u16string& prefix) {
    std::u16string out = prefix;
    ExtractFirst(start, stop, source, out);
    FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
    const std::u16string first = out.substr(prefix.size());
    FUZZ_CHECK(Contains(source, first));
    // The piece ends at the first stop marker after its start, or at the end.
    if (!stop.empty()) FUZZ_CHECK(!Contains(first, stop));
    FUZZ_CHECK(source.ends_with(first) || (!stop.empty() && Contains(source, first + stop)));

    std::u16string aliased = source;
    ExtractFirst(start, stop, aliased, aliased);
    FUZZ_CHECK(aliased == source + first);

    out = prefix;
    ExtractAll(start, stop, source, out);
    FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
    const std::u16string all = out.substr(prefix.size());
    FUZZ_CHECK(all.size() <= source.size());
    if (start.empty() || !Contains(source, start)) FUZZ_CHECK(all.empty());
    // The first piece of all is the one ExtractFirst cuts.
    if (!start.empty() && Contains(source, start)) FUZZ_CHECK(all.compare(0, first.size(), first) == 0);

    aliased = source;
    ExtractAll(start, stop, aliased, aliased);
    FUZZ_CHECK(aliased == source + all);
}

void CheckEscapes(const std::u16string& source, const std::u16string& prefix, uint8_t style) {
    std::u16string out = prefix;
    bool failed = false;
    try {
        DecodeUnicodeEscapes(source, out);
    } catch (const varn::ConvertError&) {
        failed = true;
    }
    FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(out.size() - prefix.size() <= source.size());
    if (!Contains(source, u"\\u")) FUZZ_CHECK(!failed && out == prefix + source);

    // Every unit written as an escape comes back, whatever its value.
    static const char16_t kLower[] = u"0123456789abcdef";
    static const char16_t kUpper[] = u"0123456789ABCDEF";
    const char16_t* hex = (style & 1) ? kUpper : kLower;
    std::u16string escaped;
    for (char16_t unit : source) {
        escaped += u"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) escaped.push_back(hex[(unit >> shift) & 15]);
    }
    std::u16string back;
    DecodeUnicodeEscapes(escaped, back);
    FUZZ_CHECK(back == source);

    std::u16string aliased = escaped;
    DecodeUnicodeEscapes(aliased, aliased);
    FUZZ_CHECK(aliased == escaped + source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varn::fuzz::Input in(data, size);
    const uint8_t op = in.Byte();
    // Markers and text are mostly ASCII in real replies; the odd modes take
    // the bytes as UTF-16 units to reach surrogates too.
    auto text = [&](std::string_view bytes) { return (op & 2) ? varn::fuzz::Units(bytes) : varn::fuzz::Widen(bytes); };
    if (op & 1) {
        const std::u16string prefix = text(in.Field('\x01'));
        CheckEscapes(text(in.Rest()), prefix, op >> 2);
        return 0;
    }
    const std::u16string start = text(in.Field('\x01'));
    const std::u16string stop = text(in.Field('\x01'));
    const std::u16string prefix = text(in.Field('\x01'));
    CheckCutting(start, stop, text(in.Rest()), prefix);
    return 0;
}
