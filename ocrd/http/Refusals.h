#pragma once
// The HTTP front's refusals, each named with its status, its word and what
// the client is told; the word any other RequestError is counted under;
// and every word, for counters that show each one from the start.
#include <string_view>
#include <vector>

#include "ocrd/recognition/RequestError.h"

namespace varn::ocrd {

// What the front refuses, from a request's head and body or around its
// handler. kFailed is the service's own fault rather than a refusal: it is
// logged as an error and counted by its status alone.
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
inline constexpr Refusal kStopping{503, "stopping", "the service is stopping"};
inline constexpr Refusal kFailed{500, "failed", "recognition failed"};
}  // namespace refusal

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

}  // namespace varn::ocrd
