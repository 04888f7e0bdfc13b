#pragma once
// The plain encodings of the worker's posts: the percent-encoding of texts
// and the body that the HTTP client makes of "name=value" lines. Bodies are
// UTF-8 bytes (std::string); percent-encoded texts are pure ASCII. The
// picture's field is built in one pass by worker/FormEncode.h instead.
#include <string>
#include <string_view>
#include <vector>

namespace varn::worker {

// The content type a form post goes out with, ahead of the client's headers.
inline constexpr char16_t kFormContentType[] = u"application/x-www-form-urlencoded; charset=UTF-8";

// Percent-encoding per UTF-16 code unit: A-Z a-z 0-9 and ! $ ' ( ) * - . @ _
// stay, a space becomes "+", other units below 128 become "%XX", and a unit
// of 128 or more becomes its own UTF-8 bytes as "%XX" each. Each half of a
// surrogate pair is converted alone, and a surrogate (paired or lone) has no
// UTF-8 form of its own: it gets the generalised 3-byte form of its value
// (ED A0..BF 80..BF, see CodeUnitToUtf8), so U+D83D gives "%ED%A0%BD" and the
// value survives instead of collapsing into a replacement character.
std::u16string UrlEncodeText(std::u16string_view text);

// The value as the HTTP client sends it: UTF-8 (a lone surrogate becomes
// U+FFFD first), an existing "%" with two hex digits kept as it is, a space
// as "+", A-Z a-z 0-9 - . _ ~ unchanged, every other byte "%XX".
std::string EncodeFormValue(std::u16string_view text);

// "name=value" lines to a form body: a line with no "=", or with "=" first,
// is left out; the name goes out unencoded (as UTF-8), the value through
// EncodeFormValue; the fields are joined by "&".
std::string EncodeFormFields(const std::vector<std::u16string>& lines);

}  // namespace varn::worker
