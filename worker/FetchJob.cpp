// An argument holding FetchUrlMarker is requested as a web address; the page
// is not used, so the clipboard and the capture stay as they were.
#include "weblib/FetchPage.h"
#include "worker/FrmOcr.h"

namespace varn::worker {

void TFormOcr::FetchPageJob(const std::u16string& address) {
    weblib::FetchPageArgs args;
    args.address = address;
    args.method = u"GET";
    args.timeoutSeconds = session_.Sites.FetchTimeoutSeconds;
    args.redirect = true;
    weblib::TResultWebHtml discarded;
    weblib::FetchPage(platform_.Transport(), session_.Proxy, args, discarded);
}

}  // namespace varn::worker
