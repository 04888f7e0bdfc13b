#pragma once
// What the HTTP front is told at its start. The settings a studio may change
// come from its Config (ServiceOptionsFrom, Config.h); the rest are fixed
// here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ocrd/http/RequestRecord.h"

namespace varn::ocrd {

class MemoryBudget;

struct ServiceOptions {
    // From the config: the address (port 0: any free port, see Service::port)
    // and the limits of a request, which the option table describes.
    std::string host;
    int port = 0;
    size_t maxBodyBytes = 0;
    // The whole head must arrive within headTimeout. A body gets bodyTimeout
    // to begin and one more second for each minBodyRate bytes that arrive.
    std::chrono::seconds headTimeout{0};
    std::chrono::seconds bodyTimeout{0};
    size_t minBodyRate = 0;
    // A kept-alive connection waits this long for the next request.
    std::chrono::seconds idleTimeout{0};
    // Decoding plus recognition of one picture, from the moment a worker takes it.
    std::chrono::seconds recognitionTimeout{0};
    size_t maxConnections = 0;
    size_t maxConnectionsPerClient = 0;
    // Goes into every stored picture's address (Config.h: IsInstanceName).
    std::string instance;

    uint64_t pixelLimit = 40'000'000;
    // The budget a picture's cost (its pixels times bytesPerPixel, the
    // engine's figure, plus its own bytes and its decoder's buffer:
    // Picture.h) is reserved from before it is queued; none when null.
    // Outlives the service.
    MemoryBudget* memory = nullptr;
    uint64_t bytesPerPixel = 0;
    // The request head: the request line and every field, in bytes and in fields.
    size_t maxHeadBytes = 16 << 10;
    size_t maxHeadFields = 100;
    // At a stop, how long requests already being served may still take.
    std::chrono::milliseconds stopGrace{2000};
    // The HTTP threads only move bytes and decode forms; two keep /healthz
    // quick while one of them decodes a large form.
    int httpThreads = 2;
    // Called once per request with its outcome (from the HTTP threads).
    std::function<void(const RequestRecord&)> onRequest;
    // Called for a connection closed at once, over a cap (reason from Refusals.h).
    std::function<void(const std::string& client, std::string_view reason)> onRefusedConnection;
    // Called with what() of an exception a handler let out (from the HTTP
    // threads); the service goes on serving.
    std::function<void(const std::string& what)> onFault;
    // The Prometheus text of GET /metrics; unset: no such address.
    std::function<std::string()> metrics;
};

}  // namespace varn::ocrd
