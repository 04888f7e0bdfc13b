#pragma once
// Failures travel as exceptions; the message is what the standard error box
// shows, so it is kept as UTF-16 text.
#include <exception>
#include <string>
#include <string_view>

namespace varn {

class Error : public std::exception {
public:
    explicit Error(std::u16string message) : message_(std::move(message)) {}
    const std::u16string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return "varn::Error"; }

private:
    std::u16string message_;
};

// The invalid-integer conversion error of the text helpers.
class ConvertError : public Error {
public:
    using Error::Error;
};

// The text an exception gives the user: our error's own, or what() of any
// other, each byte one code unit (the standard library's texts are ASCII).
inline std::u16string ErrorText(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const Error*>(&error)) return ours->Message();
    std::u16string text;
    for (const char c : std::string_view(error.what())) text += static_cast<unsigned char>(c);
    return text;
}

}  // namespace varn
