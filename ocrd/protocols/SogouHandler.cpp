// Mode "1": the Sogou protocol, an upload that answers the picture's
// address, then a recognition request that names that address.
#include "ocrd/protocols/Decode.h"
#include "ocrd/recognition/Recognizer.h"
#include "ocrd/protocols/Handlers.h"
#include "ocrd/recognition/Picture.h"
#include "ocrd/protocols/PictureStore.h"
#include "ocrd/protocols/Replies.h"
#include "ocrd/recognition/RequestError.h"

namespace varn::ocrd {
namespace {

constexpr std::string_view kPicturePath = "/pic/img/";

// A Host header fit to be echoed into an address: a name or IP and a port.
bool IsPlainAuthority(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

bool IsPictureId(std::string_view id) {
    if (id.size() != 32) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// "/pic/img/" and, behind a balancer, the instance's name: "/pic/img/a/".
std::string PicturePath(const std::string& instance) {
    return std::string(kPicturePath) + (instance.empty() ? "" : instance + "/");
}

}  // namespace

void HandleSogouUpload(const Request& request, Exchange& exchange) {
    std::string picture = MultipartPart(request.body, request.contentType, "pic");
    CheckPicture(picture, exchange.pixelLimit());
    const std::string authority = IsPlainAuthority(request.host) ? request.host : exchange.ownAuthority();
    const std::string id = exchange.store().Put(std::move(picture));
    exchange.Respond(
        {200, "text/plain; charset=utf-8", "http://" + authority + PicturePath(exchange.instance()) + id, {}});
}

void HandleSogouOcr(const Request& request, Exchange& exchange) {
    const FormFields params = ParseForm(request.query);
    const auto query = params.find("query");
    if (query == params.end()) throw RequestError(400, "no query");
    const std::string_view address = query->second;
    constexpr std::string_view kScheme = "http://";
    if (!address.starts_with(kScheme)) throw RequestError(400, "the query is not a picture address of this service");
    const std::string_view rest = address.substr(kScheme.size());
    const size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (authority != request.host && authority != exchange.ownAuthority())
        throw RequestError(400, "the address names another host");
    // Another instance's picture lands here only when the balancer in front
    // routes by something else than the name: it is not here either way.
    const std::string prefix = PicturePath(exchange.instance());
    if (!path.starts_with(prefix) || !IsPictureId(path.substr(prefix.size())))
        throw RequestError(404, "unknown picture address");
    auto picture = exchange.store().Get(path.substr(prefix.size()));
    if (!picture) throw RequestError(404, "unknown or expired picture address");
    exchange.Recognize(std::move(picture), [](const Recognition& result) {
        return Reply{200, "application/json; charset=utf-8", SogouReply(result.lines), {}};
    });
}

}  // namespace varn::ocrd
