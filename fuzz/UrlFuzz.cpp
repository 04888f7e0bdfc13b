// URL splitting and the system proxy: ParseUrl over arbitrary texts, and
// LoadSystemProxy + ApplySystemProxy over a fake registry holding either
// arbitrary ProxyServer texts or the lists Windows writes.
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/tests/FakeRegistry.h"
#include "fuzz/FuzzInput.h"
#include "net/HttpClient.h"
#include "net/tests/FakeTransport.h"
#include "weblib/SystemProxy.h"
#include "weblib/Url.h"

namespace {

using varn::weblib::ParseUrl;
using varn::weblib::UrlParts;

bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string Number(int n) { return varn::AsciiToUtf16(std::to_string(n)); }

std::vector<std::u16string> Split(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::u16string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

void CheckSplit(std::u16string_view url) {
    UrlParts parts;
    try {
        parts = ParseUrl(url);
    } catch (const varn::Error&) {
        return;
    }
    FUZZ_CHECK(!parts.scheme.empty() && IsLower(parts.scheme[0]));
    for (char16_t c : parts.scheme) FUZZ_CHECK(IsLower(c) || IsDigit(c) || c == u'+' || c == u'-' || c == u'.');
    FUZZ_CHECK(parts.port >= 0 && parts.port <= 65535);
    FUZZ_CHECK(parts.host.find_first_of(u" \t/?#@") == std::u16string::npos);
    const bool bracketed = !parts.host.empty() && parts.host.front() == u'[';
    FUZZ_CHECK(bracketed || parts.host.find(u':') == std::u16string::npos);
    FUZZ_CHECK(parts.rest.empty() || std::u16string_view(u"/?#").find(parts.rest[0]) != std::u16string_view::npos);

    // Written back without user info, the parts split the same way again.
    const UrlParts again = ParseUrl(parts.scheme + u"://" + parts.host + u":" + Number(parts.port) + parts.rest);
    FUZZ_CHECK(again.host == parts.host && again.port == parts.port && again.rest == parts.rest &&
               again.userName.empty() && again.password.empty());
}

struct Outcome {
    bool threw = false;
    std::optional<varn::net::ProxySettings> proxy;
};

Outcome ApplyFromRegistry(const std::u16string& proxyServer) {
    varn::FakeRegistry registry;
    const std::u16string key(varn::weblib::kInternetSettingsKey);
    registry.SetDword(varn::RegRoot::CurrentUser, varn::RegView::View64, key, u"ProxyEnable", 1);
    registry.SetString(varn::RegRoot::CurrentUser, varn::RegView::View64, key, u"ProxyServer", proxyServer);
    varn::weblib::SystemProxy proxy;
    varn::weblib::LoadSystemProxy(registry, proxy);

    varn::net::FakeTransport transport;
    varn::net::THTTPClient client(transport);
    Outcome outcome;
    try {
        varn::weblib::ApplySystemProxy(proxy, client);
    } catch (const varn::Error&) {
        outcome.threw = true;
        FUZZ_CHECK(!client.Proxy());  // a refused text leaves the client untouched
    }
    outcome.proxy = client.Proxy();
    return outcome;
}

struct Expected {
    std::optional<std::u16string> host;  // nullopt: no proxy at all
    int port = 0;
    std::u16string userName, password;
};

// What a ProxyServer text Windows itself writes must give: a plain
// "[user:password@]host:port", or a list of "protocol=host:port" entries
// (such as "ftp=proxy:21;http=proxy:8080") whose one http entry, in any
// letter case, is the proxy; without one the request goes direct. nullopt
// for any other text, of which nothing is asked but to fail cleanly.
// Texts naming 127.0.0.1 are left out: that address is never a proxy.
std::optional<Expected> WindowsSetting(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));  // the registry value ends at its first zero unit
    if (text.find(u"127.0.0.1") != std::u16string_view::npos) return std::nullopt;
    auto server = [](std::u16string_view s, Expected& e) {
        const size_t colon = s.find(u':');
        if (colon == 0 || colon == std::u16string_view::npos || colon + 1 == s.size() || s.size() - colon > 6)
            return false;
        for (char16_t c : s.substr(0, colon))
            if (!IsLower(c) && !IsDigit(c) && !(c >= u'A' && c <= u'Z') && c != u'.' && c != u'-') return false;
        int port = 0;
        for (char16_t c : s.substr(colon + 1)) {
            if (!IsDigit(c)) return false;
            port = port * 10 + (c - u'0');
        }
        if (port < 1 || port > 65535) return false;
        e.host = std::u16string(s.substr(0, colon));
        e.port = port;
        return true;
    };
    Expected expected;
    if (text.find(u'=') == std::u16string_view::npos) {
        const size_t at = text.find(u'@');
        if (at != std::u16string_view::npos) {
            const std::u16string_view user = text.substr(0, at);
            const size_t split = user.find(u':');
            if (split == std::u16string_view::npos ||
                user.find_first_of(u"%@:", split + 1) != std::u16string_view::npos)
                return std::nullopt;
            for (char16_t c : user.substr(0, split))
                if (!IsLower(c) && !IsDigit(c)) return std::nullopt;
            expected.userName = user.substr(0, split);
            expected.password = user.substr(split + 1);
            text.remove_prefix(at + 1);
        }
        if (!server(text, expected)) return std::nullopt;
        return expected;
    }
    bool sawHttp = false;
    for (const std::u16string& entry : Split(text, u';')) {
        const size_t eq = entry.find(u'=');
        if (eq == 0 || eq == std::u16string::npos) return std::nullopt;
        for (char16_t c : entry.substr(0, eq))
            if (!IsLower(c) && !(c >= u'A' && c <= u'Z')) return std::nullopt;
        Expected e;
        if (!server(std::u16string_view(entry).substr(eq + 1), e)) return std::nullopt;
        if (varn::AsciiUpper(entry.substr(0, eq)) == u"HTTP") {
            if (sawHttp) return std::nullopt;  // two http entries: Windows never writes that
            sawHttp = true;
            expected = e;
        }
    }
    return expected;
}

void CheckProxyText(const std::u16string& text) {
    const Outcome outcome = ApplyFromRegistry(text);
    if (outcome.proxy) FUZZ_CHECK(!outcome.proxy->host.empty() && outcome.proxy->port <= 65535);
    const std::optional<Expected> expected = WindowsSetting(text);
    if (!expected) return;
    // A setting Windows itself writes never stops a job.
    FUZZ_CHECK(!outcome.threw);
    if (!expected->host) {
        FUZZ_CHECK(!outcome.proxy);
        return;
    }
    FUZZ_CHECK(outcome.proxy && outcome.proxy->host == *expected->host && outcome.proxy->port == expected->port);
    FUZZ_CHECK(outcome.proxy->userName == expected->userName && outcome.proxy->password == expected->password);
}

// Builds such settings from the input, so the fuzzer reaches them often.
std::u16string WindowsList(varn::fuzz::Input& in) {
    static const char16_t* const kProtocols[] = {u"http", u"https", u"ftp", u"socks", u"gopher"};
    const size_t count = in.Byte() % 5;  // 0: a plain [user:password@]host:port
    std::u16string text;
    for (size_t i = 0; i < (count == 0 ? 1 : count); ++i) {
        const uint8_t b = in.Byte();
        std::u16string protocol = kProtocols[b % 5];
        for (char16_t& c : protocol)
            if (in.Byte() & 1) c = static_cast<char16_t>(c - 32);
        std::u16string entry = u"proxy";
        entry.push_back(static_cast<char16_t>(u'a' + b / 5 % 26));
        entry += u":" + Number(1 + (in.Byte() << 8 | in.Byte()) % 65535);
        if (count == 0) return (b & 0x80) ? u"user:pass@" + entry : entry;
        text += (i ? u";" : u"") + protocol + u"=" + entry;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varn::fuzz::Input in(data, size);
    switch (in.Byte() % 4) {
    case 0:
        CheckSplit(varn::fuzz::Widen(in.Rest()));
        break;
    case 1:
        CheckSplit(varn::fuzz::Units(in.Rest()));
        break;
    case 2:
        CheckProxyText(varn::fuzz::Widen(in.Rest()));
        break;
    case 3:
        CheckProxyText(WindowsList(in));
        break;
    }
    return 0;
}
