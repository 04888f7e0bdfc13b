#pragma once
// Failures travel as exceptions; the message is what the standard error box
// shows, so it is kept as UTF-16 text.
#include <exception>
#include <string>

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

}  // namespace varn
