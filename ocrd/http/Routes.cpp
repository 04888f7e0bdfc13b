#include <array>

#include "ocrd/protocols/Decode.h"
#include "ocrd/protocols/Handlers.h"
#include "ocrd/recognition/Picture.h"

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
        if (route.path == path) return {&route, route.method == method, route.protocol};
    }
    return {nullptr, false, path.starts_with("/pic/") ? Protocol::Sogou : Protocol::Plain};
}

void HandleHealth(const Request&, Exchange& exchange) {
    exchange.Respond({200, "text/plain; charset=utf-8", "ok", {}});
}

void HandleMetrics(const Request&, Exchange& exchange) {
    exchange.Respond({200, "text/plain; version=0.0.4; charset=utf-8", exchange.Metrics(), {}});
}

std::shared_ptr<const std::string> FormPicture(const Request& request, std::string_view field, uint64_t pixelLimit) {
    if (MediaType(request.contentType) != "application/x-www-form-urlencoded")
        throw RequestError(415, "a URL-encoded form is expected");
    const FormFields fields = ParseForm(request.body);
    const auto it = fields.find(field);
    if (it == fields.end()) throw RequestError(400, "the form has no field \"" + std::string(field) + "\"");
    auto picture = std::make_shared<const std::string>(DecodeDataAddress(it->second));
    CheckPicture(*picture, pixelLimit);
    return picture;
}

}  // namespace varn::ocrd
