// Mode "0": the capture goes to the Baidu AI demo OCR endpoint as a
// URL-encoded form with the picture as a Base64 data address.
#include <utility>

#include "base/SwallowedError.h"
#include "net/HttpClient.h"
#include "worker/Encoders.h"
#include "worker/FormEncode.h"
#include "worker/Jobs.h"
#include "worker/WordsResult.h"

namespace varn::worker {
namespace {

constexpr char16_t kRateLimited[] = u"请求Demo过于频繁";
constexpr char16_t kRateLimitedLine[] = u"接口1可能失效，请重试或者联系作者更新！";

}  // namespace

void OCR(const JobContext& job) {
    // Unguarded on purpose: a capture that cannot be read is an error the
    // user must see, not an empty result. The body is built straight from
    // the capture bytes so no second copy of the encoded picture exists.
    std::string body = BuildBaiduOcrBodyFromFile(job.session.ImagePath);

    const std::u16string& site = job.session.Sites.BaiduCloudSite;
    net::THTTPClient client(job.platform.Transport());
    std::vector<net::Header> headers = BaiduPageHeaders(site);
    headers.push_back({u"Cookie", job.session.SessionCookie});
    job.SetUpClient(client, headers);

    try {
        job.view.EnableTimer();
        const net::HttpResponse reply = client.Post(site + u"/aidemo", std::move(body), kFormContentType);
        const std::u16string text = net::ReplyText(reply);
        if (text.find(u"words_result") != std::u16string::npos) {
            job.view.MemoAppendLine(ParseWordsResult(text));
        } else if (text.find(kRateLimited) != std::u16string::npos) {
            job.view.MemoAppendLine(kRateLimitedLine);
        }
    } catch (const std::exception& e) {
        // A failed exchange shows only as a missing line; the dispatch goes
        // on to the clipboard, the deletion of the capture and the quit.
        NoteSwallowedError(u"OCR", e);
    }
}

}  // namespace varn::worker
