// Mode "3": the Youdao demo protocol.
#include "ocrd/Recognizer.h"
#include "ocrd/Handlers.h"
#include "ocrd/Replies.h"

namespace varn::ocrd {

void HandleYoudao(const Request& request, Exchange& exchange) {
    exchange.Recognize(FormPicture(request, "imgBase", exchange.pixelLimit()), [](const Recognition& result) {
        return Reply{200, "text/plain; charset=utf-8", YoudaoReply(result.lines), {}};
    });
}

}  // namespace varn::ocrd
