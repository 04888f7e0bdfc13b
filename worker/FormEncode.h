#pragma once
// The encodings every form post of the worker shares: the capture as a Base64
// data address, the percent-encoding of texts, and the body that the HTTP
// client makes of "name=value" lines. Bodies are UTF-8 bytes (std::string);
// Base64 and percent-encoded texts are pure ASCII.
#include <string>
#include <string_view>
#include <vector>

namespace varn::worker {

// The content type a form post goes out with, ahead of the client's headers.
inline constexpr char16_t kFormContentType[] = u"application/x-www-form-urlencoded; charset=UTF-8";

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding) with CR LF after every 19
// groups, i.e. after each complete 57 input bytes: a positive multiple of 57
// bytes ends with CR LF, and a last line closed by padding never has one,
// even at 76 characters (55 or 56 trailing bytes). No input, no output.
std::string Base64WithLineBreaks(std::string_view bytes);

// Base64WithLineBreaks of the whole file, read with ReadFileNoShare (throws
// varn::Error when the file is held open elsewhere, missing, or a folder).
std::string EncodeFileBase64(const std::u16string& path);

// Percent-encoding per UTF-16 code unit: A-Z a-z 0-9 and ! $ ' ( ) * - . @ _
// stay, a space becomes "+", other units below 128 become "%XX", and a unit
// of 128 or more becomes its own UTF-8 bytes as "%XX" each. Each half of a
// surrogate pair is converted alone, and a surrogate (paired or lone) has no
// UTF-8 form of its own: it gets the generalised 3-byte form of its value
// (ED A0..BF 80..BF, see CodeUnitToUtf8), so U+D83D gives "%ED%A0%BD" and the
// value survives instead of collapsing into a replacement character.
std::u16string UrlEncodeText(std::u16string_view text);
// The same rule over bytes, each taken as a code unit of its value; meant
// for ASCII such as Base64 text, where it needs no UTF-16 copy.
std::string UrlEncodeText(std::string_view bytes);

// "data%3Aimage%2Fbmp%3Bbase64%2C" + UrlEncodeText(EncodeFileBase64(path)):
// the picture field's value, letters, digits and "%XX" escapes only.
std::u16string EncodedImageValue(const std::u16string& path);

// The value as the HTTP client sends it: UTF-8 (a lone surrogate becomes
// U+FFFD first), an existing "%" with two hex digits kept as it is, a space
// as "+", A-Z a-z 0-9 - . _ ~ unchanged, every other byte "%XX".
std::string EncodeFormValue(std::u16string_view text);

// "name=value" lines to a form body: a line with no "=", or with "=" first,
// is left out; the name goes out unencoded (as UTF-8), the value through
// EncodeFormValue; the fields are joined by "&".
std::string EncodeFormFields(const std::vector<std::u16string>& lines);

// before + EncodedImageValue of the capture bytes + after, byte for byte what
// EncodeFormFields makes of the lines around the picture field, built
// straight into a body sized exactly up front. before and after are body
// bytes already. The capture is taken by value and released as soon as it is
// encoded, so the peak is the capture plus the body.
std::string BuildImageFormBody(std::string_view before, std::string capture, std::string_view after);

// "type=commontext&image=" + EncodedImageValue + "&image_url=": the Baidu
// demo OCR request body.
std::string BuildBaiduOcrBody(std::string capture);
// The same from the file, read with ReadFileNoShare.
std::string BuildBaiduOcrBodyFromFile(const std::u16string& path);

}  // namespace varn::worker
