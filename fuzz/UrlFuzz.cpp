// URL splitting and the system proxy: ParseUrl over arbitrary texts, and
// LoadSystemProxy + ApplySystemProxy over a fake registry holding either
// arbitrary ProxyServer texts or the forms Windows and policies write.
#include <algorithm>
#include <iterator>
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
    }
    outcome.proxy = client.Proxy();
    return outcome;
}

bool IsLetter(char16_t c) { return IsLower(c) || (c >= u'A' && c <= u'Z'); }

int DefaultPort(std::u16string_view scheme) { return scheme == u"http" ? 80 : 443; }

// The digits' value, or -1 for none or not all digits; 99999 stands for
// anything larger.
int PortValue(std::u16string_view digits) {
    if (digits.empty()) return -1;
    int value = 0;
    for (char16_t c : digits) {
        if (!IsDigit(c)) return -1;
        value = std::min(value * 10 + (c - u'0'), 99999);
    }
    return value;
}

// Whatever the text, a proxy the product picks is one the text names: its
// host stands where a host can stand (at the start, after a protocol's "=",
// after the user info's "@" or after "http://"/"https://"), followed by
// nothing but ":" and that port (no digits: the scheme's default), maybe a
// final "/", and the end of the text or of its list entry. A host taken
// from a scheme or a password ("usps" of "usps://z@rxy:3128") fails this.
bool NamedByTheText(std::u16string_view text, const varn::net::ProxySettings& proxy) {
    for (size_t at = text.find(proxy.host); at != std::u16string_view::npos; at = text.find(proxy.host, at + 1)) {
        const std::u16string before = varn::AsciiLower(text.substr(0, at));
        if (!(before.empty() || before.back() == u'=' || before.back() == u'@' || before.ends_with(u"http://") ||
              before.ends_with(u"https://")))
            continue;
        std::u16string_view after = text.substr(at + proxy.host.size());
        int port = DefaultPort(proxy.scheme);
        if (!after.empty() && after.front() == u':') {
            after.remove_prefix(1);
            const size_t digits = std::min(after.find_first_not_of(u"0123456789"), after.size());
            if (digits) port = PortValue(after.substr(0, digits));
            after.remove_prefix(digits);
        }
        if (!after.empty() && after.front() == u'/') after.remove_prefix(1);
        if (port == proxy.port && (after.empty() || after.front() == u';')) return true;
    }
    return false;
}

struct Expected {
    std::optional<std::u16string> host;  // nullopt: no proxy at all
    int port = 0;
    std::u16string scheme, userName, password;
};

enum class Reading { Proxy, Direct, Unknown };

// One proxy server as Windows' proxy box and policies hold it:
// "[http[s]://][user:password@]host[:port][/]", the scheme in any letter
// case, the user name lower-case letters and digits, the password anything
// but "%" (which would be decoded) up to the last "@". Another scheme before
// "://" ("socks://", "usps://") is not understood: direct. Unknown for any
// other text, of which only the invariants for all texts are asked.
Reading ReadServer(std::u16string_view text, Expected& e) {
    const std::u16string lower = varn::AsciiLower(text);
    e.scheme = u"https";
    if (lower.starts_with(u"http://") || lower.starts_with(u"https://")) {
        e.scheme = lower.starts_with(u"http://") ? u"http" : u"https";
        text.remove_prefix(e.scheme.size() + 3);
    } else {
        size_t letters = 0;
        while (letters < text.size() && (IsLetter(text[letters]) || (letters && IsDigit(text[letters])))) ++letters;
        if (letters && text.substr(letters).starts_with(u"://")) return Reading::Direct;
    }
    const size_t at = text.rfind(u'@');
    if (at != std::u16string_view::npos) {
        const std::u16string_view user = text.substr(0, at);
        const size_t split = user.find(u':');
        if (split == 0 || split == std::u16string_view::npos || user.find(u'%') != std::u16string_view::npos)
            return Reading::Unknown;
        for (char16_t c : user.substr(0, split))
            if (!IsLower(c) && !IsDigit(c)) return Reading::Unknown;
        e.userName = user.substr(0, split);
        e.password = user.substr(split + 1);
        text.remove_prefix(at + 1);
    }
    if (text.ends_with(u'/')) text.remove_suffix(1);
    const size_t colon = text.find(u':');
    const std::u16string_view host = text.substr(0, colon);
    if (host.empty()) return Reading::Unknown;
    for (char16_t c : host)
        if (!IsLetter(c) && !IsDigit(c) && c != u'.' && c != u'-') return Reading::Unknown;
    e.host = std::u16string(host);
    e.port = DefaultPort(e.scheme);
    if (colon != std::u16string_view::npos) {
        e.port = PortValue(text.substr(colon + 1));
        if (e.port < 0) return Reading::Unknown;
        if (e.port == 0 || e.port > 65535) return Reading::Direct;
    }
    return Reading::Proxy;
}

bool IsProtocolEntry(std::u16string_view entry) {
    size_t letters = 0;
    while (letters < entry.size() && IsLetter(entry[letters])) ++letters;
    return letters && letters < entry.size() && entry[letters] == u'=';
}

// What a ProxyServer text must give: a plain server, or a list of
// "protocol=server" entries (such as "ftp=proxy:21;http=http://proxy:8080")
// whose one http entry, in any letter case, is the proxy; without one the
// request goes direct. nullopt where nothing particular is asked. Texts
// naming 127.0.0.1 are left out: that address is never a proxy.
std::optional<Expected> WindowsSetting(std::u16string_view text) {
    if (text.find(u"127.0.0.1") != std::u16string_view::npos) return std::nullopt;
    const std::vector<std::u16string> entries = Split(text, u';');
    std::u16string_view server = text;
    if (std::any_of(entries.begin(), entries.end(), [](const auto& entry) { return IsProtocolEntry(entry); })) {
        std::optional<std::u16string_view> http;
        for (const std::u16string& entry : entries) {
            if (!IsProtocolEntry(entry)) return std::nullopt;
            const size_t eq = entry.find(u'=');
            if (varn::AsciiUpper(std::u16string_view(entry).substr(0, eq)) != u"HTTP") continue;
            if (http) return std::nullopt;  // two http entries: Windows never writes that
            http = std::u16string_view(entry).substr(eq + 1);
        }
        if (!http) return Expected{};
        server = *http;
    }
    if (server.empty()) return Expected{};
    Expected expected;
    switch (ReadServer(server, expected)) {
    case Reading::Proxy:
        return expected;
    case Reading::Direct:
        return Expected{};
    case Reading::Unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

void CheckProxyText(std::u16string text) {
    const Outcome outcome = ApplyFromRegistry(text);
    text = text.substr(0, text.find(u'\0'));  // the registry value ends at its first zero unit
    // No text stops a job: one that is not understood means going direct.
    FUZZ_CHECK(!outcome.threw);
    if (outcome.proxy) {
        const auto& p = *outcome.proxy;
        FUZZ_CHECK(p.scheme == u"http" || p.scheme == u"https");
        FUZZ_CHECK(!p.host.empty() && p.port >= 1 && p.port <= 65535);
        FUZZ_CHECK(p.host.find_first_of(u" \t/?#@") == std::u16string::npos);
        FUZZ_CHECK(p.host.front() == u'[' || p.host.find(u':') == std::u16string::npos);
        FUZZ_CHECK(NamedByTheText(text, p));
    }
    const std::optional<Expected> expected = WindowsSetting(text);
    if (!expected) return;
    if (!expected->host) {
        FUZZ_CHECK(!outcome.proxy);
        return;
    }
    FUZZ_CHECK(outcome.proxy && outcome.proxy->host == *expected->host && outcome.proxy->port == expected->port);
    FUZZ_CHECK(outcome.proxy->scheme == expected->scheme);
    FUZZ_CHECK(outcome.proxy->userName == expected->userName && outcome.proxy->password == expected->password);
}

// Builds such settings from the input, so the fuzzer reaches them often:
// schemes in any letter case, other schemes, passwords holding what ends a
// URL's parts, ports out of range.
std::u16string WindowsList(varn::fuzz::Input& in) {
    static const char16_t* const kProtocols[] = {u"http", u"https", u"ftp", u"socks", u"gopher"};
    static const char16_t* const kSchemes[] = {u"", u"", u"http://", u"https://", u"socks://", u"usps://"};
    static const char16_t kPasswordUnits[] = u"az09/:@?#=!//@";
    const size_t count = in.Byte() % 5;  // 0: a plain server
    std::u16string text;
    for (size_t i = 0; i < (count == 0 ? 1 : count); ++i) {
        const uint8_t b = in.Byte();
        const uint8_t form = in.Byte();
        std::u16string protocol = kProtocols[b % 5];
        std::u16string scheme = kSchemes[form % 6];
        for (std::u16string* word : {&protocol, &scheme})
            for (char16_t& c : *word)
                if (IsLower(c) && (in.Byte() & 1)) c = static_cast<char16_t>(c - 32);
        std::u16string entry = scheme;
        if (form & 0x08) {
            entry += u"user:";
            for (uint8_t n = in.Byte() % 8; n > 0; --n)
                entry.push_back(kPasswordUnits[in.Byte() % (std::size(kPasswordUnits) - 1)]);
            entry += u"@";
        }
        entry += u"proxy";
        entry.push_back(static_cast<char16_t>(u'a' + b / 5 % 26));
        if (!(form & 0x10)) entry += u":" + Number((in.Byte() << 8 | in.Byte()) % 65537);
        if (form & 0x20) entry += u"/";
        if (count == 0) return entry;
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
