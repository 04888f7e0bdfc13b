// Mode "3": the Youdao demo protocol.
#include "ocrd/recognition/Recognizer.h"
#include "ocrd/protocols/Handlers.h"
#include "ocrd/protocols/Replies.h"

namespace varn::ocrd {

// The callback captures nothing, so it needs neither request nor exchange alive when it runs; no
// recognised lines give an empty 200 body.
void HandleYoudao(const Request& request, Exchange& exchange) {
    exchange.Recognize(FormPicture(request, "imgBase", exchange.pixelLimit()), [](const Recognition& result) {
        return Reply{200, "text/plain; charset=utf-8", YoudaoReply(result.lines), {}};
    });
}

}  // namespace varn::ocrd
