#pragma once
// A scripted IHttpTransport for tests: it records every request it is given
// and answers with the queued outcomes in order. A reply is given as the real
// transport hands it back (body already decoded). A request with nothing
// queued fails like a refused connection.
#include <deque>
#include <utility>
#include <variant>
#include <vector>

#include "base/Error.h"
#include "net/Http.h"

namespace varn::net {

class FakeTransport final : public IHttpTransport {
public:
    void Reply(HttpResponse response) { script_.emplace_back(std::move(response)); }
    void Reply(int status, std::string body, std::vector<Header> headers = {}) {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        r.headers = std::move(headers);
        Reply(std::move(r));
    }
    // The next request throws varn::Error with this message.
    void Fail(std::u16string message = u"The connection was refused.") {
        script_.emplace_back(Error(std::move(message)));
    }

    const std::vector<HttpRequest>& Requests() const { return requests_; }
    size_t Pending() const { return script_.size(); }

    HttpResponse Send(const HttpRequest& request) override {
        requests_.push_back(request);
        if (script_.empty()) throw Error(u"The connection was refused.");
        auto next = std::move(script_.front());
        script_.pop_front();
        if (auto* error = std::get_if<Error>(&next)) throw *error;
        return std::get<HttpResponse>(std::move(next));
    }

private:
    std::deque<std::variant<HttpResponse, Error>> script_;
    std::vector<HttpRequest> requests_;
};

}  // namespace varn::net
