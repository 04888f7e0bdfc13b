/*
 * Joins what the session holds for a run, the wait and the proxy, with the headers a job passes
 * in, and builds the header list for the Baidu pages.
 */
#include "worker/Jobs.h"

#include "weblib/SystemProxy.h"

namespace varn::worker {

void JobContext::SetUpClient(net::THTTPClient& client, const std::vector<net::Header>& headers) const {
    client.SetTimeoutMs(session.Sites.HttpTimeoutMs);
    for (const net::Header& header : headers) client.SetHeader(header.name, header.value);
    weblib::ApplySystemProxy(session.Proxy, client);
}

std::vector<net::Header> BaiduPageHeaders(std::u16string_view site) {
    // The site is copied into a string so the path can be appended.
    return {{u"User-Agent", kBaiduBrowserUserAgent},
            {u"Accept", u"*/*"},
            {u"Accept-Language", u"zh-CN,zh;q=0.8"},
            {u"Accept-Encoding", u"gzip,deflate"},
            {u"Referer", std::u16string(site) + u"/product/ocr/general"},
            {u"X-Requested-With", u"XMLHttpRequest"}};
}

}  // namespace varn::worker
