#include "base/Error.h"
#include "net/Http.h"

namespace varn::net {
namespace {

// Native builds run the core against fakes; a real request here is a fault.
class NoTransport final : public IHttpTransport {
public:
    HttpResponse Send(const HttpRequest&) override { throw Error(u"No HTTP transport on this platform."); }
};

}  // namespace

std::unique_ptr<IHttpTransport> MakeSystemTransport() { return std::make_unique<NoTransport>(); }

}  // namespace varn::net
