#pragma once
// The HTTP client set-up that every job of the worker shares.
#include <string_view>
#include <vector>

#include "net/Http.h"
#include "net/HttpClient.h"
#include "weblib/SystemProxy.h"

namespace varn::worker {

// The browser the Baidu and Youdao demo pages expect to talk to.
inline constexpr char16_t kBaiduBrowserUserAgent[] =
    u"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    u"Chrome/47.0.2526.106 BIDUBrowser/8.7 Safari/537.36";

// Gives a job's fresh client the run's time-out (ms, 0: WinHTTP's own), the
// job's headers in the order given (the order is part of what the sites see), and then the system
// proxy. Throws ParseUrl's varn::Error on a proxy text it cannot split: that
// is outside the job's guarded exchange, so the user sees it.
void SetUpJobClient(net::THTTPClient& client, unsigned timeoutMs, const weblib::SystemProxy& proxy,
                    const std::vector<net::Header>& headers);

// The headers the Baidu pages send from the site's own browser, in their
// order; the OCR demo and the translation both present them.
std::vector<net::Header> BaiduPageHeaders(std::u16string_view site);

}  // namespace varn::worker
