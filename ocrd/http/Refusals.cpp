#include "ocrd/http/Refusals.h"

#include <nlohmann/json.hpp>

namespace varn::ocrd {

std::string_view ReasonOf(const RequestError& error) {
    if (!error.reason().empty()) return error.reason();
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

ErrorBody ErrorReply(Protocol protocol, int status, std::string_view message) {
    constexpr char kJson[] = "application/json; charset=utf-8";
    constexpr char kText[] = "text/plain; charset=utf-8";
    switch (protocol) {
    case Protocol::Baidu: {
        // The worker explains a busy demo with its own retry line when the
        // reply holds this text; nothing else here is one it acts on.
        const std::string msg = status == 503 ? "请求Demo过于频繁: " + std::string(message) : std::string(message);
        return {kJson, nlohmann::json{{"error_code", status}, {"error_msg", msg}}.dump()};
    }
    case Protocol::Sogou:
        // The worker shows "capture again" for this exact body and nothing
        // for any other, so every failure a new capture can get past says
        // so: a picture address that is gone, a picture too large, a busy
        // or failing service.
        if (status == 404 || status == 413 || status >= 500) return {kJson, std::string(kSogouRetryNotice)};
        // Neither "http" nor "result" may appear here: the worker would take
        // the first for a picture address and cut the second for text.
        return {kJson, nlohmann::json{{"success", 0}, {"error", std::string(message)}}.dump()};
    case Protocol::Youdao:
        // The worker pastes this protocol's body whole, whatever the status:
        // only an empty one reads as "nothing recognised". The status line
        // still tells a person what went wrong.
        return {kText, {}};
    case Protocol::Plain:
        break;
    }
    return {kText, std::string(message) + "\r\n"};
}

}  // namespace varn::ocrd
