#include "weblib/SystemProxy.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "base/Error.h"
#include "base/Str.h"
#include "base/SwallowedError.h"
#include "net/HttpClient.h"
#include "weblib/Url.h"

namespace varn::weblib {

namespace {

uint32_t ReadNumber(IRegKey& key, std::u16string_view name) {
    const std::optional<RegValue> value = key.Read(name);
    if (!value || value->type != RegType::Dword) throw Error(u"not a REG_DWORD value");
    return value->number;
}

// Missing reads as empty; REG_EXPAND_SZ stays unexpanded.
std::u16string ReadText(IRegKey& key, std::u16string_view name) {
    const std::optional<RegValue> value = key.Read(name);
    if (!value) return {};
    if (value->type != RegType::String && value->type != RegType::ExpandString) throw Error(u"not a text value");
    const size_t zero = value->text.find(u'\0');
    return value->text.substr(0, zero);
}

// The protocol name of a "name=server" entry of a per-protocol list, or
// nothing for an entry without one. The name is letters only, so credentials
// whose password holds "=" ("me:a=b@host:81") are not taken for a list.
std::optional<std::u16string_view> ProtocolOf(std::u16string_view entry) {
    const size_t equals = entry.find(u'=');
    if (equals == std::u16string_view::npos || equals == 0) return std::nullopt;
    for (char16_t c : entry.substr(0, equals))
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return std::nullopt;
    return entry.substr(0, equals);
}

// Windows writes "ftp=a:21;http=b:8080;socks=c:1080" when each protocol has
// its own proxy. Only the HTTP entry concerns us, wherever it stands and in
// whatever letter case. A list without one gives nothing (no proxy for HTTP,
// as browsers read it); a text that is no list is the server itself.
std::optional<std::u16string> HttpProxyOf(std::u16string_view value) {
    bool isList = false;
    for (size_t begin = 0; begin <= value.size();) {
        size_t end = value.find(u';', begin);
        if (end == std::u16string_view::npos) end = value.size();
        const std::u16string_view entry = value.substr(begin, end - begin);
        if (const auto protocol = ProtocolOf(entry)) {
            if (AsciiUpper(*protocol) == u"HTTP") return std::u16string(entry.substr(protocol->size() + 1));
            isList = true;
        }
        begin = end + 1;
    }
    if (isList) return std::nullopt;
    return std::u16string(value);
}

}  // namespace

SystemProxy::SystemProxy(std::u16string server) : server_(std::move(server)) {
    if (server_.empty() || server_.find(u"127.0.0.1") != std::u16string::npos) return;
    try {
        ParseProxyServer(server_, u"https");
        inUse_ = true;
    } catch (const Error& e) {
        refusal_ = e.Message();
    }
}

void LoadSystemProxy(IRegistry& registry, SystemProxy& proxy) noexcept {
    try {
        const std::unique_ptr<IRegKey> key = registry.Open(RegRoot::CurrentUser, kInternetSettingsKey, RegView::View64);
        if (!key) return;
        if (ReadNumber(*key, u"ProxyEnable") != 1) {
            proxy = SystemProxy();
            return;
        }
        // A list without an HTTP entry means no proxy, so every client goes direct.
        std::optional<std::u16string> http = HttpProxyOf(ReadText(*key, u"ProxyServer"));
        SystemProxy read = http ? SystemProxy(std::move(*http)) : SystemProxy();
        // Going direct may fail where the proxy was needed; the note says why
        // the setting was passed over.
        if (!read.Refusal().empty())
            NoteSwallowedError(u"LoadSystemProxy", u"ProxyServer not understood, going direct: " + read.Refusal());
        proxy = std::move(read);
    } catch (const std::exception& e) {
        // A missing or mistyped value means no usable system proxy; the user is not told.
        NoteSwallowedError(u"LoadSystemProxy", e);
    }
}

void LoadSystemProxy(SystemProxy& proxy) noexcept {
    try {
        const std::unique_ptr<IRegistry> registry = MakeSystemRegistry();
        LoadSystemProxy(*registry, proxy);
    } catch (const std::exception& e) {
        NoteSwallowedError(u"LoadSystemProxy", e);
    }
}

void ApplySystemProxy(const SystemProxy& proxy, net::THTTPClient& client) {
    if (!proxy.InUse()) return;
    UrlParts url = ParseProxyServer(proxy.Server(), u"https");
    client.SetProxy(net::ProxySettings{
        std::move(url.scheme), std::move(url.host), url.port, std::move(url.userName), std::move(url.password)});
}

}  // namespace varn::weblib
