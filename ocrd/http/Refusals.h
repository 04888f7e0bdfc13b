#pragma once
// Every way the service says no: the error type handlers throw, the
// refusals of the HTTP front, and the one function that turns either into
// a reply in the shape of the protocol that was asked.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/protocols/Protocol.h"

namespace varn::ocrd {

// A request the service refuses; `status` is the 4xx or 5xx it answers.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& message, std::string_view reason = {})
        : std::runtime_error(message), status_(status), reason_(reason) {}
    int status() const { return status_; }
    // The short word it is counted and logged under (see ReasonOf).
    std::string_view reason() const { return reason_; }

private:
    int status_;
    std::string_view reason_;  // one of the fixed words below, or empty
};

// The one mode "1" body the worker answers with its "capture again" notice.
inline constexpr std::string_view kSogouRetryNotice = "{\"success\":0}";

// A refusal of the front, before any handler runs. `reason` is a short
// fixed word for whoever counts refusals; `message` goes to the client.
struct Refusal {
    int status;
    std::string_view reason;
    std::string_view message;
};

namespace refusal {
inline constexpr Refusal kBadRequest{400, "bad-request", "the request is not well-formed HTTP"};
inline constexpr Refusal kRequestLineTooLong{414, "request-line", "the request line is too long"};
inline constexpr Refusal kHeadTooLarge{431, "head-size", "the request head is too large"};
inline constexpr Refusal kTooManyFields{431, "head-fields", "the request head has too many fields"};
inline constexpr Refusal kBodyTooLarge{413, "body-size", "the body is larger than this service accepts"};
inline constexpr Refusal kBodyNotTaken{413, "body-unexpected", "this address takes no request body"};
inline constexpr Refusal kMethod{405, "method", "this address does not take that method"};
inline constexpr Refusal kNotFound{404, "not-found", "not found"};
inline constexpr Refusal kEncoded{415, "content-encoding", "an encoded request body is not accepted"};
inline constexpr Refusal kHeadTooSlow{408, "head-slow", "the request head came too slowly"};
inline constexpr Refusal kBodyTooSlow{408, "body-slow", "the body came too slowly"};
inline constexpr Refusal kBusy{503, "busy", "all recognition workers are busy; try again shortly"};
inline constexpr Refusal kMemory{
    503, "memory", "the pictures being read fill this service's memory; try again shortly"};
inline constexpr Refusal kTooMuchMemory{
    413, "picture-memory", "the picture needs more memory than this service has for one"};
inline constexpr Refusal kTooLong{500, "deadline", "the picture took longer to recognise than this service allows"};
inline constexpr Refusal kStopping{503, "stopping", "the service is stopping"};
inline constexpr Refusal kFailed{500, "failed", "recognition failed"};
}  // namespace refusal

inline RequestError Refuse(const Refusal& r) { return RequestError(r.status, std::string(r.message), r.reason); }

// A handler's error by its status where it names no reason of its own.
inline constexpr std::string_view kBadInput = "bad-input";
inline constexpr std::string_view kPictureSize = "picture-size";
inline constexpr std::string_view kMediaType = "media-type";
// Connections closed at once, over the cap overall or of one address.
inline constexpr std::string_view kConnections = "connections";
inline constexpr std::string_view kClientConnections = "client-connections";
std::string_view ReasonOf(const RequestError& error);

// Every reason word, for counters that show each one from the start.
std::vector<std::string_view> AllReasons();

// What an error reply carries, ready for the wire.
struct ErrorBody {
    std::string contentType;
    std::string body;
};

// The error reply in the shape `protocol`'s client reads. The worker reads every reply body, whatever
// its status, so none of these may look like recognised text to it.
ErrorBody ErrorReply(Protocol protocol, int status, std::string_view message);

}  // namespace varn::ocrd
