#pragma once
// The HTTP front: the three OCR protocols of the worker on one port, plus
// /healthz. Event-driven: an idle or slow connection costs a socket and a
// timer, never a thread. Every limit of a request is applied as its bytes
// arrive; recognition runs on the WorkerPool; everything the service
// refuses gets a 4xx (or 5xx) in the shape its protocol's client reads.
#include <memory>
#include <string>

#include "ocrd/http/ServiceOptions.h"

namespace varn::ocrd {

class PictureStore;
class WorkerPool;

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
    // requests begun finish within stopGrace, then cancels the rest; every
    // request that had fully arrived is answered, at worst with a 503.
    void Stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace varn::ocrd
