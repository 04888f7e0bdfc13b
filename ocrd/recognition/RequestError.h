#pragma once
// How the service says no to a request: the one error every layer throws
// for what the client is to be told (a picture that cannot be read, a form
// without its field, a deadline passed, a busy service), with the status it
// answers. The HTTP front turns it into the asking protocol's error reply.
#include <stdexcept>
#include <string>
#include <string_view>

namespace varn::ocrd {

// A refusal with a name. `reason` is a short fixed word for whoever counts
// refusals; `message` goes to the client.
struct Refusal {
    int status;
    std::string_view reason;
    std::string_view message;
};

// A request the service refuses; `status` is the 4xx or 5xx it answers.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& message, std::string_view reason = {})
        : std::runtime_error(message), status_(status), reason_(reason) {}
    explicit RequestError(const Refusal& r) : RequestError(r.status, std::string(r.message), r.reason) {}
    int status() const { return status_; }
    // The short word it is counted and logged under; empty: its status
    // names one (ReasonOf, http/Refusals.h).
    std::string_view reason() const { return reason_; }

private:
    int status_;
    std::string_view reason_;  // a Refusal's fixed word, or empty
};

// The engine's own refusal: decoding and recognition ran past the deadline
// (Deadline.h).
namespace refusal {
inline constexpr Refusal kTooLong{500, "deadline", "the picture took longer to recognise than this service allows"};
}  // namespace refusal

}  // namespace varn::ocrd
