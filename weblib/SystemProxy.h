#pragma once
// The system HTTP proxy of one worker run, held as one value so that every
// client reads the same fact and applies the same rule to it: read once from
// the user's Internet settings, then given to each client.
#include <string>
#include <string_view>
#include <utility>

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
    explicit SystemProxy(std::u16string server) : server_(std::move(server)) {}

    // The ProxyServer text as the system settings give it, e.g.
    // "10.0.0.2:81"; empty while the system proxy is switched off. Its
    // ProxyUrl form is "://" + this text.
    const std::u16string& Server() const { return server_; }

    // A proxy on this machine (any text holding "127.0.0.1") is a local
    // debugging tool the user did not mean the worker to go through, so no
    // client uses it; nor an empty one.
    bool InUse() const { return !server_.empty() && server_.find(u"127.0.0.1") == std::u16string::npos; }

    bool operator==(const SystemProxy&) const = default;

private:
    std::u16string server_;
};

// Reads ProxyEnable/ProxyServer of the current user's Internet settings into
// proxy: switched off, or a per-protocol list without an HTTP entry, gives
// no proxy. Never fails: any registry trouble leaves proxy as it was.
void LoadSystemProxy(IRegistry& registry, SystemProxy& proxy) noexcept;
void LoadSystemProxy(SystemProxy& proxy) noexcept;  // the system registry

// Gives the client the proxy as https:// + its server. Does nothing when the
// proxy is not InUse or names no host. Throws ParseUrl's varn::Error on a
// proxy text it cannot split, leaving the client untouched.
void ApplySystemProxy(const SystemProxy& proxy, net::THTTPClient& client);

}  // namespace varn::weblib
