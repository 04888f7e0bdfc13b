/*
 * Maps errors to the short words that refusals are counted under, and lists those words. ReasonOf
 * prefers the reason an error carries and falls back on its status.
 */
#include "ocrd/http/Refusals.h"

namespace varn::ocrd {

std::string_view ReasonOf(const RequestError& error) {
    if (!error.reason().empty()) return error.reason();
    // An error with no reason and a status not listed here, 408 for instance, counts as bad input;
    // a bare 503 counts as busy.
    switch (error.status()) {
    case 413:
        return kPictureSize;
    case 415:
        return kMediaType;
    case 503:
        return refusal::kBusy.reason;
    case 500:
        return refusal::kFailed.reason;
    default:
        return kBadInput;
    }
}

// The list is kept by hand: a refusal added to the header must be added here too, or its counter
// will not show from the start.
std::vector<std::string_view> AllReasons() {
    using namespace refusal;
    std::vector<std::string_view> all;
    for (const Refusal* r : {&kBadRequest,
                             &kRequestLineTooLong,
                             &kHeadTooLarge,
                             &kTooManyFields,
                             &kBodyTooLarge,
                             &kBodyNotTaken,
                             &kMethod,
                             &kNotFound,
                             &kEncoded,
                             &kHeadTooSlow,
                             &kBodyTooSlow,
                             &kBusy,
                             &kMemory,
                             &kTooMuchMemory,
                             &kTooLong,
                             &kStopping,
                             &kFailed}) {
        all.push_back(r->reason);
    }
    for (const std::string_view word : {kBadInput, kPictureSize, kMediaType, kConnections, kClientConnections})
        all.push_back(word);
    return all;
}

}  // namespace varn::ocrd
