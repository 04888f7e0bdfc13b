#pragma once
// Decoders for what the worker posts: URL-encoded forms, Base64 with line
// breaks, and the picture's data address. Every decoder is strict: input the
// worker would never send is refused with a RequestError, not guessed at.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varn::ocrd {

// A request the service refuses; `status` is the 4xx (or 503) it answers.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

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

}  // namespace varn::ocrd
