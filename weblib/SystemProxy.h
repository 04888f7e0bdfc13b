#pragma once
// The system HTTP proxy of one worker run, held as one value so that every
// client reads the same fact and applies the same rule to it.
#include <string>
#include <utility>

namespace varn::weblib {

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

}  // namespace varn::weblib
