#pragma once
// The handlers of the service's addresses and what they answer through. A
// handler sees a request whose head and body the front has already read
// and checked (the route table, http/Routes.cpp, says which handler an
// address has), and answers through its Exchange, at once or once
// recognition is done. Whatever it throws becomes its protocol's error
// reply: a RequestError says what the client is told.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn::ocrd {

class PictureStore;
struct Recognition;

struct Request {
    std::string method;
    std::string path;
    std::string query;  // after "?", undecoded
    std::string host;   // the Host field
    std::string contentType;
    std::string body;
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class Exchange {
public:
    using Compose = std::function<Reply(const Recognition&)>;

    virtual ~Exchange() = default;
    virtual void Respond(Reply reply) = 0;
    // Queues the picture for a worker and answers with compose(result) once
    // it is recognised, or with the protocol's error. RequestError (503)
    // when every worker is busy and the queue is full.
    virtual void Recognize(std::shared_ptr<const std::string> picture, Compose compose) = 0;
    virtual PictureStore& store() = 0;
    virtual uint64_t pixelLimit() const = 0;
    // "host:port" as the service was told to listen, for addresses it hands out.
    virtual std::string ownAuthority() const = 0;
    // The name of this instance for stored pictures' addresses; may be empty.
    virtual const std::string& instance() const = 0;
    // The metrics text; RequestError 404 when they are switched off.
    virtual std::string Metrics() const = 0;
};

using Handler = void (*)(const Request&, Exchange&);

// The handlers, one file per protocol (Protocol.h): the service's own
// addresses in PlainHandler.cpp, the worker's in BaiduHandler.cpp,
// YoudaoHandler.cpp and SogouHandler.cpp.
void HandleHealth(const Request& request, Exchange& exchange);
void HandleMetrics(const Request& request, Exchange& exchange);
void HandleBaidu(const Request& request, Exchange& exchange);
void HandleYoudao(const Request& request, Exchange& exchange);
void HandleSogouUpload(const Request& request, Exchange& exchange);
void HandleSogouOcr(const Request& request, Exchange& exchange);

// The picture in a URL-encoded form's field, decoded and checked: what the
// two form protocols share (Handlers.cpp).
std::shared_ptr<const std::string> FormPicture(const Request& request, std::string_view field, uint64_t pixelLimit);

}  // namespace varn::ocrd
