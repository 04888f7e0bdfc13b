/*
 * Reads the current user's proxy settings from the registry into namespace-level strings, hands
 * them to an HTTP client, and builds the settings folder path and a session cookie.
 * LoadSystemProxy has to run before ApplySystemProxy, which looks only at ProxyUrl and does
 * nothing while that is empty. The strings are shared without a lock.
 */
#include "weblib/CdrAppLib.h"

#include <exception>
#include <optional>

#include "base/Error.h"
#include "base/Str.h"
#include "weblib/Md5.h"
#include "weblib/SessionDate.h"
#include "weblib/Url.h"

namespace varn::weblib {

std::u16string SettingsDir;
std::u16string ProxyServer;
// "://" plus the server, with no scheme: "host:81" is kept as "://host:81", and ApplySystemProxy
// puts "https" in front.
std::u16string ProxyUrl;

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

}  // namespace

void LoadSystemProxy(IRegistry& registry) noexcept {
    try {
        const std::unique_ptr<IRegKey> key = registry.Open(RegRoot::CurrentUser, kInternetSettingsKey, kAccess64);
        if (!key) return;
        // A missing or mistyped ProxyEnable throws and keeps the earlier values, while a number
        // other than 1 clears ProxyUrl.
        if (ReadNumber(*key, u"ProxyEnable") != 1) {
            ProxyUrl.clear();
            return;
        }
        const std::u16string value = ReadText(*key, u"ProxyServer");
        std::u16string server;
        // A per-protocol list; only the HTTP entry is used.
        if (StartsWith(value, u"http="))
            ExtractAll(u"http=", u";https", value, server);
        else
            server = value;
        // Both texts are complete before either shared string changes, so a failed allocation here
        // cannot leave the two out of step.
        std::u16string url = u"://" + server;
        ProxyServer = std::move(server);
        ProxyUrl = std::move(url);
    } catch (const std::exception&) {
        // A missing or mistyped value means no usable system proxy; nothing is reported.
    }
}

void LoadSystemProxy() noexcept {
    try {
        const std::unique_ptr<IRegistry> registry = MakeSystemRegistry();
        LoadSystemProxy(*registry);
    } catch (const std::exception&) {
    }
}

void ApplySystemProxy(net::THTTPClient& client) {
    if (ProxyUrl.empty() || ProxyUrl.find(u"127.0.0.1") != std::u16string::npos) return;
    UrlParts url = ParseUrl(u"https" + ProxyUrl);
    // An enabled proxy with an empty server makes ProxyUrl "://", which passes the test for empty,
    // so the host is tested as well.
    if (url.host.empty()) return;
    client.SetProxy(net::ProxySettings{std::move(url.scheme), std::move(url.host), url.port, std::move(url.userName),
                                       std::move(url.password)});
}

void InitSettingsDir(FolderLookup lookup) { SettingsDir = lookup(kCsidlAppData) + u"\\Varn\\settings\\"; }

std::u16string SessionCookieFor(std::u16string_view shortDate) {
    std::string bytes;
    bytes.reserve(shortDate.size());
    for (char16_t unit : shortDate) bytes.push_back(unit < 128 ? static_cast<char>(unit) : '?');
    constexpr char16_t hex[] = u"0123456789ABCDEF";
    std::u16string cookie = u"BAIDUID=";
    // High half first, so byte 0x3F becomes "3F"; the 16 digest bytes give 32 digits.
    for (uint8_t b : Md5(bytes)) {
        cookie.push_back(hex[b >> 4]);
        cookie.push_back(hex[b & 15]);
    }
    return cookie + u":FG=1";
}

std::u16string MakeSessionCookie() { return SessionCookieFor(TodayShortDate()); }

}  // namespace varn::weblib
