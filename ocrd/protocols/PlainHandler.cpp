// The service's own addresses, which no protocol of the worker asks.
#include "ocrd/protocols/Handlers.h"

namespace varn::ocrd {

void HandleHealth(const Request&, Exchange& exchange) {
    exchange.Respond({200, "text/plain; charset=utf-8", "ok", {}});
}

void HandleMetrics(const Request&, Exchange& exchange) {
    exchange.Respond({200, "text/plain; version=0.0.4; charset=utf-8", exchange.Metrics(), {}});
}

}  // namespace varn::ocrd
