// An argument holding FetchUrlMarker is requested as a web address; the page
// is not used, so the clipboard and the capture stay as they were.
#include "weblib/FetchPage.h"
#include "worker/Jobs.h"

namespace varn::worker {

void FetchPageJob(const JobContext& job, const std::u16string& address) {
    weblib::FetchPageArgs args;
    args.address = address;
    args.method = u"GET";
    args.timeoutSeconds = job.session.Sites.FetchTimeoutSeconds;
    args.redirect = true;
    weblib::TResultWebHtml discarded;
    weblib::FetchPage(job.platform.Transport(), job.session.Proxy, args, discarded);
}

}  // namespace varn::worker
