#pragma once
// The addresses the service answers: a row each, with everything about it.
#include <string_view>

#include "ocrd/protocols/Handlers.h"
#include "ocrd/protocols/Protocol.h"

namespace varn::ocrd {

// One address of the service: everything about it is in its row.
struct Route {
    std::string_view method;
    std::string_view path;
    bool takesBody;
    Handler handle;
    Protocol protocol;  // whose client asks here: its mode label and error shape
};

// What a request's path and method find.
struct RouteMatch {
    const Route* route = nullptr;  // null: the service has no such address
    bool methodFits = false;
    // The shape of a refusal: the route's protocol. An address the service
    // does not have is refused in Sogou's shape under "/pic/", where a
    // picture address it handed out and then forgot would point.
    Protocol errorShape = Protocol::Plain;
};

RouteMatch MatchRoute(std::string_view method, std::string_view path);

}  // namespace varn::ocrd
