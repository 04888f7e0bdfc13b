// Mode "3": the capture goes to the Youdao AI demo OCR endpoint as a
// URL-encoded form, and the reply is handed on untouched: whatever the
// service answers, the caller gets.
#include <exception>
#include <string>
#include <utility>

#include "base/SwallowedError.h"
#include "net/HttpClient.h"
#include "worker/CaptureFile.h"
#include "worker/Encoders.h"
#include "worker/FormEncode.h"
#include "worker/Jobs.h"

namespace varn::worker {
namespace {

// The reply's text; no reply, or one that cannot be decoded, gives an empty
// text, which the memo shows as an empty line.
std::u16string ReplyTextOrEmpty(net::THTTPClient& client, const std::u16string& address, std::string body) {
    try {
        return net::ReplyText(client.Post(address, std::move(body), kFormContentType));
    } catch (const std::exception& e) {
        NoteSwallowedError(u"YDOCR", e);
        return {};
    }
}

}  // namespace

void YDOCR(const JobContext& job) {
    // Unguarded on purpose: a capture that cannot be read is an error the
    // user must see. The body is built straight from the capture bytes:
    // "imgBase=" + picture, then "lang=auto" and "company=" as the form
    // encoder writes them.
    std::string body = BuildImageFormBody("imgBase=", ReadFileNoShare(job.session.ImagePath), "&lang=auto&company=");

    const std::u16string& site = job.session.Sites.YoudaoDemoSite;
    net::THTTPClient client(job.platform.Transport());
    job.SetUpClient(client,
                    {{u"User-Agent", kBaiduBrowserUserAgent},
                     {u"Accept", u"*/*"},
                     {u"Accept-Language", u"zh-CN,zh;q=0.8"},
                     {u"Origin", site},
                     {u"Referer", site + u"/ocrdemo"},
                     {u"X-Requested-With", u"XMLHttpRequest"}});

    job.view.EnableTimer();
    try {
        job.view.MemoAppendLine(ReplyTextOrEmpty(client, site + u"/ocrapi1", std::move(body)));
    } catch (const std::exception& e) {
        // Nothing more to do: the dispatch goes on to the hand-off and quit.
        NoteSwallowedError(u"YDOCR", e);
    }
}

}  // namespace varn::worker
