#pragma once
// What became of one request, as the HTTP front reports it to the log and
// the metrics once it is answered or given up.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ocrd/protocols/Protocol.h"

namespace varn::ocrd {

struct RequestRecord {
    std::string client;  // the peer's address
    std::string method, path;
    Protocol protocol = Protocol::Plain;  // the route's; Plain when the service has no such address
    int status = 0;                       // 0: no answer was sent (the connection was closed)
    std::string_view reason;              // a refusal's short word (Refusals.h); empty when served
    std::string message;                  // what the refusal or failure told the client
    double engineMs = -1;                 // Recognition::engineMs; < 0 when none ran
    uint64_t bodyBytes = 0;               // request body bytes read
    uint64_t replyBytes = 0;              // reply body bytes
    std::chrono::steady_clock::time_point started, headRead, answered;
};

}  // namespace varn::ocrd
