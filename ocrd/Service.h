#pragma once
// The HTTP front: the three OCR protocols of the worker on one port, plus
// /healthz. Event-driven: an idle or slow connection costs a socket and a
// timer, never a thread. Every limit of a request is applied as its bytes
// arrive; recognition runs on the WorkerPool; everything the service
// refuses gets a 4xx (or 5xx) in the shape its protocol's client reads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace varn::ocrd {

class MemoryBudget;
class PictureStore;
class WorkerPool;

// What became of one request, reported once it is answered or given up.
struct RequestRecord {
    std::string client;  // the peer's address
    std::string method, path;
    int status = 0;             // 0: no answer was sent (the connection was closed)
    std::string_view reason;    // a refusal's short word (Errors.h); empty when served
    std::string message;        // what the refusal or failure told the client
    double recognitionMs = -1;  // Tesseract's time; < 0 when none ran
    uint64_t bodyBytes = 0;     // request body bytes read
    uint64_t replyBytes = 0;    // reply body bytes
    std::chrono::steady_clock::time_point started, headRead, answered;
};

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 18600;  // 0: any free port (see Service::port)
    size_t maxBodyBytes = size_t{48} << 20;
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
    // The whole head must arrive within headTimeout. A body gets bodyTimeout
    // to begin and one more second for each minBodyRate bytes that arrive.
    std::chrono::seconds headTimeout{10};
    std::chrono::seconds bodyTimeout{10};
    size_t minBodyRate = 32 << 10;
    // A kept-alive connection waits this long for the next request.
    std::chrono::seconds idleTimeout{5};
    // Decoding plus recognition of one picture, from the moment a worker takes it.
    std::chrono::seconds recognitionTimeout{20};
    size_t maxConnections = 512;
    size_t maxConnectionsPerClient = 64;
    // At a stop, how long requests already being served may still take.
    std::chrono::milliseconds stopGrace{2000};
    int httpThreads = 2;
    // Called once per request with its outcome (from the HTTP threads).
    std::function<void(const RequestRecord&)> onRequest;
    // Called for a connection closed at once, over a cap (reason from Errors.h).
    std::function<void(const std::string& client, std::string_view reason)> onRefusedConnection;
    // Called with what() of an exception a handler let out (from the HTTP
    // threads); the service goes on serving.
    std::function<void(const std::string& what)> onFault;
    // The Prometheus text of GET /metrics; unset: no such address.
    std::function<std::string()> metrics;
    // Goes into every stored picture's address (Config.h: IsInstanceName).
    std::string instance;
};

class Service {
public:
    Service(ServiceOptions options, WorkerPool& pool, PictureStore& store);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the listening socket; false (with the reason in `error`) when the
    // address cannot be bound, for example because another process serves it.
    [[nodiscard]] bool Bind(std::string& error);
    int port() const;
    // Serves until Stop has ended every connection; the pool is stopped too
    // on the way out.
    void Run();
    // From any thread, any number of times: stops taking connections, lets
    // requests being served finish within stopGrace, then cancels the rest.
    void Stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace varn::ocrd
