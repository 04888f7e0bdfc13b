// Mode "0": the Baidu demo protocol.
#include "ocrd/recognition/Recognizer.h"
#include "ocrd/protocols/Handlers.h"
#include "ocrd/protocols/Replies.h"

namespace varn::ocrd {

// The picture is decoded and checked before Recognize is called, so a bad form queues nothing; the
// callback captures nothing and may outlive this call.
void HandleBaidu(const Request& request, Exchange& exchange) {
    exchange.Recognize(FormPicture(request, "image", exchange.pixelLimit()), [](const Recognition& result) {
        return Reply{200, "application/json; charset=utf-8", BaiduReply(result.lines), {}};
    });
}

}  // namespace varn::ocrd
