/*
 * Readies an HTTP client for a job: first the build's time-out, then the caller's headers in list
 * order, then the system proxy.
 */
#include "worker/JobClient.h"

#include "Settings.h"
#include "weblib/CdrAppLib.h"

namespace varn::worker {

void SetUpJobClient(net::THTTPClient& client, const weblib::SystemProxy& proxy,
                    std::initializer_list<net::Header> headers) {
    client.SetTimeoutMs(settings::HttpTimeoutMs);
    for (const net::Header& header : headers) client.SetHeader(header.name, header.value);
    weblib::ApplySystemProxy(proxy, client);
}

}  // namespace varn::worker
