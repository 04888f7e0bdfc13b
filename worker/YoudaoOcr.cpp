// Mode "3": the capture goes to the Youdao AI demo OCR endpoint as a
// URL-encoded form, and the reply is handed on untouched: whatever the
// service answers, the caller gets.
#include <utility>

#include "Settings.h"
#include "net/HttpClient.h"
#include "weblib/CdrAppLib.h"
#include "worker/CaptureFile.h"
#include "worker/FormEncode.h"
#include "worker/FrmOcr.h"

namespace varn::worker {

void TFormOcr::YDOCR() {
    // Unguarded on purpose: a capture that cannot be read is an error the
    // user must see. The body is built straight from the capture bytes:
    // "imgBase=" + picture, then "lang=auto" and "company=" as the form
    // encoder writes them.
    std::string body = BuildImageFormBody("imgBase=", ReadFileNoShare(session_.ImagePath), "&lang=auto&company=");

    net::THTTPClient client(platform_.Transport());
    client.SetTimeoutMs(settings::HttpTimeoutMs);
    const std::u16string site = settings::YoudaoDemoSite;
    client.SetHeader(u"User-Agent", kBaiduBrowserUserAgent);
    client.SetHeader(u"Accept", u"*/*");
    client.SetHeader(u"Accept-Language", u"zh-CN,zh;q=0.8");
    client.SetHeader(u"Origin", site);
    client.SetHeader(u"Referer", site + u"/ocrdemo");
    client.SetHeader(u"X-Requested-With", u"XMLHttpRequest");
    weblib::ApplySystemProxy(session_.Proxy, client);

    view_.EnableTimer();
    try {
        std::u16string text;
        try {
            text = net::ReplyText(client.Post(site + u"/ocrapi1", std::move(body), kFormContentType));
        } catch (...) {
            // No reply, or one that cannot be decoded: an empty line says so.
            text.clear();
        }
        view_.MemoAppendLine(text);
    } catch (...) {
        // Nothing more to do: the dispatch goes on to the hand-off and quit.
    }
}

}  // namespace varn::worker
