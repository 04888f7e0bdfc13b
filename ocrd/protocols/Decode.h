#pragma once
// Decoders for what the worker posts: URL-encoded forms, Base64 with line
// breaks, and the picture's data address. Every decoder is strict: input the
// worker would never send is refused with a RequestError, not guessed at.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ocrd/recognition/RequestError.h"

namespace varn::ocrd {

// "%XX" becomes its byte and "+" a space; a "%" without two hex digits
// after it is refused.
std::string PercentDecode(std::string_view text);

// name=value pairs split at "&"; names and values percent-decoded. A pair
// without "=" is a name with an empty value; empty pairs are skipped; the
// first of repeated names wins.
using FormFields = std::map<std::string, std::string, std::less<>>;
FormFields ParseForm(std::string_view body);

// Standard Base64 with "=" padding; CR and LF anywhere are line breaks and
// skipped. Anything else outside the alphabet is refused.
std::string DecodeBase64(std::string_view text);

// "data:<type>;base64,<Base64>" to the bytes it carries.
std::string DecodeDataAddress(std::string_view address);

// The media type without its parameters, lower-cased.
std::string MediaType(std::string_view contentType);

// The content of the one part called `name` of a multipart/form-data body
// whose boundary the content type names. A body that is cut short, uses
// another boundary, or holds that part twice or not at all is refused.
std::string MultipartPart(std::string_view body, std::string_view contentType, std::string_view name);

}  // namespace varn::ocrd
