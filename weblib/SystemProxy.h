#pragma once
// The system HTTP proxy of one worker run, held as one value so that every
// client reads the same fact and applies the same rule to it: read once from
// the user's Internet settings, then given to each client.
#include <string>
#include <string_view>

#include "base/Registry.h"

namespace varn::net {
class THTTPClient;
}

namespace varn::weblib {

inline constexpr std::u16string_view kInternetSettingsKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\";

class SystemProxy {
public:
    SystemProxy() = default;
    // The HTTP proxy's text as the settings give it (the http entry of a
    // per-protocol list). A text ParseProxyServer cannot understand is kept
    // but never used: the clients go direct rather than to a wrong host.
    explicit SystemProxy(std::u16string server);

    // The ProxyServer text, e.g. "10.0.0.2:81" or "http://proxy:8080";
    // empty while the system proxy is switched off. Its ProxyUrl form is
    // "://" + this text.
    const std::u16string& Server() const { return server_; }

    // A proxy on this machine (any text holding "127.0.0.1") is a local
    // debugging tool the user did not mean the worker to go through, so no
    // client uses it; nor an empty one, nor one that is not understood.
    bool InUse() const { return inUse_; }

    // Why the text is not understood (ParseProxyServer's message, which never
    // repeats the text); empty when it is, or when there is none.
    const std::u16string& Refusal() const { return refusal_; }

    bool operator==(const SystemProxy&) const = default;

private:
    std::u16string server_;
    bool inUse_ = false;
    std::u16string refusal_;
};

// Reads ProxyEnable/ProxyServer of the current user's Internet settings into
// proxy: switched off, or a per-protocol list without an HTTP entry, gives
// no proxy. A server text that is not understood gives a proxy not InUse
// and one note through the swallowed-error sink. Never fails: any registry
// trouble leaves proxy as it was.
void LoadSystemProxy(IRegistry& registry, SystemProxy& proxy) noexcept;
void LoadSystemProxy(SystemProxy& proxy) noexcept;  // the system registry

// Gives the client the proxy's host, port and credentials, its scheme https
// unless the text writes http (ParseProxyServer's rule, port 443 for a bare
// host). Does nothing when the proxy is not InUse, leaving the client's
// settings as they were. Never throws on the text: an InUse proxy's text was
// understood when the proxy was made.
void ApplySystemProxy(const SystemProxy& proxy, net::THTTPClient& client);

}  // namespace varn::weblib
