#pragma once
// The HTTP side: the three OCR protocols of the worker on one port, plus
// /healthz. Bodies are read under a size limit and a deadline; recognition
// runs on the WorkerPool; everything the service refuses gets a 4xx (or 503
// when the queue is full) in the shape its protocol's client reads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace varn::ocrd {

class PictureStore;
class WorkerPool;

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 18600;  // 0: any free port (see Service::port)
    size_t maxBodyBytes = size_t{48} << 20;
    uint64_t pixelLimit = 40'000'000;
    // Each wait for bytes from a client, and the whole body of one request.
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds bodyDeadline{60};
    int httpThreads = 8;
};

class Service {
public:
    Service(ServiceOptions options, WorkerPool& pool, PictureStore& store);
    ~Service();

    // Binds the listening socket; false when the address cannot be bound.
    [[nodiscard]] bool Bind();
    int port() const { return port_; }
    // Serves until Stop; false when serving failed.
    [[nodiscard]] bool Run();
    void Stop();

private:
    void Routes();

    ServiceOptions options_;
    WorkerPool& pool_;
    PictureStore& store_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
};

}  // namespace varn::ocrd
