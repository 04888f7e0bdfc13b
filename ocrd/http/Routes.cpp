/*
 * Finds a request's route by comparing its path exactly with a fixed table.
 */
#include "ocrd/http/Routes.h"

#include <array>

namespace varn::ocrd {
namespace {

constexpr std::array kRoutes{
    Route{"GET", "/healthz", false, HandleHealth, Protocol::Plain},
    Route{"GET", "/metrics", false, HandleMetrics, Protocol::Plain},
    Route{"POST", "/aidemo", true, HandleBaidu, Protocol::Baidu},
    Route{"POST", "/ocrapi1", true, HandleYoudao, Protocol::Youdao},
    Route{"POST", "/pic/upload_pic.jsp", true, HandleSogouUpload, Protocol::Sogou},
    Route{"GET", "/pic/ocr/ocrOnline.jsp", false, HandleSogouOcr, Protocol::Sogou},
};

}  // namespace

RouteMatch MatchRoute(std::string_view method, std::string_view path) {
    for (const Route& route : kRoutes) {
        // The path alone decides, so a wrong method still returns the route, which tells it from
        // an unknown address. A second row with the same path would never be reached.
        if (route.path == path) return {&route, route.method == method, route.protocol};
    }
    return {nullptr, false, path.starts_with("/pic/") ? Protocol::Sogou : Protocol::Plain};
}

}  // namespace varn::ocrd
