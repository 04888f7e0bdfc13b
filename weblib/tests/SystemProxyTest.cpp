// The system proxy: read from the Internet settings, handed to a client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "base/tests/FakeRegistry.h"
#include "net/HttpClient.h"
#include "weblib/SystemProxy.h"

namespace varn::weblib {
namespace {

// ApplySystemProxy never sends anything; a request here is a fault.
struct NoNetwork final : net::IHttpTransport {
    net::HttpResponse Send(const net::HttpRequest&) override {
        ADD_FAILURE() << "unexpected request";
        return {};
    }
};

const std::u16string kKey(kInternetSettingsKey);

void Enable(FakeRegistry& r, uint32_t on) {
    r.SetDword(RegRoot::CurrentUser, RegView::View64, kKey, u"ProxyEnable", on);
}
void Server(FakeRegistry& r, std::u16string_view text, RegType type = RegType::String) {
    r.SetString(RegRoot::CurrentUser, RegView::View64, kKey, u"ProxyServer", text, type);
}

// Refused: not understood, so no client uses it, and the run notes that once.
enum class Apply { Nothing, Sets, Refused };

net::ProxySettings Via(std::u16string host, int port, std::u16string user = {}, std::u16string password = {}) {
    return {u"https", std::move(host), port, std::move(user), std::move(password)};
}
// The proxy as an http:// address names it.
net::ProxySettings ViaHttp(std::u16string host, int port, std::u16string user = {}, std::u16string password = {}) {
    return {u"http", std::move(host), port, std::move(user), std::move(password)};
}

struct ProxyCase {
    const char* name;
    std::function<void(FakeRegistry&)> setup;
    std::u16string server;  // of the proxy after LoadSystemProxy
    Apply apply;
    net::ProxySettings settings = {};
};

const std::u16string kOldServer = u"old:1";

TEST(SystemProxy, LoadAndApplyTable) {
    const std::u16string nul(1, u'\0');
    const ProxyCase cases[] = {
        // Switched off empties the one value; the server text used to outlive
        // it, ready to be used by a client that read it instead of the URL.
        {"switched off", [](auto& r) { Enable(r, 0), Server(r, u"10.0.0.2:81"); }, u"", Apply::Nothing},
        {"ProxyEnable 2", [](auto& r) { Enable(r, 2), Server(r, u"10.0.0.2:81"); }, u"", Apply::Nothing},
        {"ProxyEnable missing", [](auto& r) { Server(r, u"10.0.0.2:81"); }, kOldServer, Apply::Sets, Via(u"old", 1)},
        {"ProxyEnable as text",
         [](auto& r) {
             r.SetString(RegRoot::CurrentUser, RegView::View64, kKey, u"ProxyEnable", u"1");
             Server(r, u"10.0.0.2:81");
         },
         kOldServer,
         Apply::Sets,
         Via(u"old", 1)},
        {"ProxyServer as number",
         [](auto& r) {
             Enable(r, 1);
             r.SetDword(RegRoot::CurrentUser, RegView::View64, kKey, u"ProxyServer", 0x0A000002);
         },
         kOldServer,
         Apply::Sets,
         Via(u"old", 1)},
        {"key missing", [](auto&) {}, kOldServer, Apply::Sets, Via(u"old", 1)},
        {"key not openable",
         [](auto& r) {
             Enable(r, 1), Server(r, u"10.0.0.2:81");
             r.Add(RegRoot::CurrentUser, RegView::View64, kKey).openable = false;
         },
         kOldServer,
         Apply::Sets,
         Via(u"old", 1)},
        // The key is read in the 64-bit view.
        {"32-bit view only",
         [](auto& r) {
             r.SetDword(RegRoot::CurrentUser, RegView::View32, kKey, u"ProxyEnable", 1);
             r.SetString(RegRoot::CurrentUser, RegView::View32, kKey, u"ProxyServer", u"10.0.0.2:81");
         },
         kOldServer,
         Apply::Sets,
         Via(u"old", 1)},
        {"host and port",
         [](auto& r) { Enable(r, 1), Server(r, u"10.0.0.2:81"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"no port",
         [](auto& r) { Enable(r, 1), Server(r, u"10.0.0.2"); },
         u"10.0.0.2",
         Apply::Sets,
         Via(u"10.0.0.2", 443)},
        {"expandable text stays unexpanded",
         [](auto& r) { Enable(r, 1), Server(r, u"%PROXY%:81", RegType::ExpandString); },
         u"%PROXY%:81",
         Apply::Sets,
         Via(u"%PROXY%", 81)},
        {"text cut at its first zero",
         [nul](auto& r) { Enable(r, 1), Server(r, u"10.0.0.2:81" + nul + u"x:1"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"http= and https= entries",
         [](auto& r) { Enable(r, 1), Server(r, u"http=10.0.0.2:81;https=10.0.0.2:82"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"http= entry alone",
         [](auto& r) { Enable(r, 1), Server(r, u"http=10.0.0.2:81"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        // Windows' per-protocol lists: the http entry counts wherever it stands and in any letter case.
        {"ftp= then http=",
         [](auto& r) { Enable(r, 1), Server(r, u"ftp=10.0.0.3:21;http=10.0.0.2:81"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"http= then ftp=",
         [](auto& r) { Enable(r, 1), Server(r, u"http=10.0.0.2:81;ftp=10.0.0.3:21"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"https= first",
         [](auto& r) { Enable(r, 1), Server(r, u"https=10.0.0.2:82;http=10.0.0.2:81"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"http= between",
         [](auto& r) { Enable(r, 1), Server(r, u"ftp=a:21;Http=10.0.0.2:81;socks=c:1080"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"upper-case HTTP=",
         [](auto& r) { Enable(r, 1), Server(r, u"HTTP=10.0.0.2:81"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"first of two http= entries",
         [](auto& r) { Enable(r, 1), Server(r, u"http=10.0.0.2:81;http=10.0.0.4:84"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"credentials in the http= entry",
         [](auto& r) { Enable(r, 1), Server(r, u"https=x:1;http=me:pw@10.0.0.2:81"); },
         u"me:pw@10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81, u"me", u"pw")},
        // No http entry: no proxy for HTTP and no error box; both globals are emptied.
        {"no http= entry",
         [](auto& r) { Enable(r, 1), Server(r, u"https=10.0.0.2:82;ftp=10.0.0.3:21"); },
         u"",
         Apply::Nothing},
        {"socks= alone", [](auto& r) { Enable(r, 1), Server(r, u"socks=10.0.0.2:1080"); }, u"", Apply::Nothing},
        {"https= is not http=", [](auto& r) { Enable(r, 1), Server(r, u"https=10.0.0.2:82"); }, u"", Apply::Nothing},
        {"empty http= entry",
         [](auto& r) { Enable(r, 1), Server(r, u"http=;https=10.0.0.2:82"); },
         u"",
         Apply::Nothing},
        // A "=" after something other than a protocol name does not make a list.
        {"password holding =",
         [](auto& r) { Enable(r, 1), Server(r, u"me:a=b@10.0.0.2:81"); },
         u"me:a=b@10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81, u"me", u"a=b")},
        {"loopback", [](auto& r) { Enable(r, 1), Server(r, u"127.0.0.1:8888"); }, u"127.0.0.1:8888", Apply::Nothing},
        {"loopback list",
         [](auto& r) { Enable(r, 1), Server(r, u"http=127.0.0.1:8888;https=127.0.0.1:8888"); },
         u"127.0.0.1:8888",
         Apply::Nothing},
        {"loopback elsewhere in the list",
         [](auto& r) { Enable(r, 1), Server(r, u"https=127.0.0.1:8888;http=10.0.0.2:81"); },
         u"10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"contains 127.0.0.1",
         [](auto& r) { Enable(r, 1), Server(r, u"127.0.0.10:81"); },
         u"127.0.0.10:81",
         Apply::Nothing},
        {"credentials",
         [](auto& r) { Enable(r, 1), Server(r, u"me:s%40cret@10.0.0.2:81"); },
         u"me:s%40cret@10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81, u"me", u"s@cret")},
        // Addresses as people type them into Windows' proxy box and policies
        // set them: each once named the host "http" on port 443.
        {"http:// in front",
         [](auto& r) { Enable(r, 1), Server(r, u"http://10.0.0.2:81"); },
         u"http://10.0.0.2:81",
         Apply::Sets,
         ViaHttp(u"10.0.0.2", 81)},
        {"HTTP:// in front",
         [](auto& r) { Enable(r, 1), Server(r, u"HTTP://proxy.example:8080"); },
         u"HTTP://proxy.example:8080",
         Apply::Sets,
         ViaHttp(u"proxy.example", 8080)},
        {"hTTpS:// in front",
         [](auto& r) { Enable(r, 1), Server(r, u"hTTpS://10.0.0.2:81"); },
         u"hTTpS://10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81)},
        {"http:// without a port",
         [](auto& r) { Enable(r, 1), Server(r, u"http://10.0.0.2"); },
         u"http://10.0.0.2",
         Apply::Sets,
         ViaHttp(u"10.0.0.2", 80)},
        {"https:// without a port",
         [](auto& r) { Enable(r, 1), Server(r, u"https://10.0.0.2"); },
         u"https://10.0.0.2",
         Apply::Sets,
         Via(u"10.0.0.2", 443)},
        {"pasted with a final /",
         [](auto& r) { Enable(r, 1), Server(r, u"http://10.0.0.2:81/"); },
         u"http://10.0.0.2:81/",
         Apply::Sets,
         ViaHttp(u"10.0.0.2", 81)},
        {"IPv6 literal",
         [](auto& r) { Enable(r, 1), Server(r, u"http://[fe80::1]:8080"); },
         u"http://[fe80::1]:8080",
         Apply::Sets,
         ViaHttp(u"[fe80::1]", 8080)},
        {"http= entry with http://",
         [](auto& r) { Enable(r, 1), Server(r, u"http=http://10.0.0.2:81;https=https://10.0.0.2:82"); },
         u"http://10.0.0.2:81",
         Apply::Sets,
         ViaHttp(u"10.0.0.2", 81)},
        {"HTTP= entry with HTTP://, not first",
         [](auto& r) { Enable(r, 1), Server(r, u"HTTPS=HTTPS://10.0.0.2:82;HTTP=HTTP://10.0.0.2:81"); },
         u"HTTP://10.0.0.2:81",
         Apply::Sets,
         ViaHttp(u"10.0.0.2", 81)},
        // A password may hold what would end a URL's user info or authority.
        {"password holding /",
         [](auto& r) { Enable(r, 1), Server(r, u"me:pa/ss@10.0.0.2:81"); },
         u"me:pa/ss@10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81, u"me", u"pa/ss")},
        {"password holding / ? # : @ after http://",
         [](auto& r) { Enable(r, 1), Server(r, u"http://me:p/a?s#s:w@rd@10.0.0.2:81"); },
         u"http://me:p/a?s#s:w@rd@10.0.0.2:81",
         Apply::Sets,
         ViaHttp(u"10.0.0.2", 81, u"me", u"p/a?s#s:w@rd")},
        {"password holding :// without a scheme",
         [](auto& r) { Enable(r, 1), Server(r, u"me:pa://ss@10.0.0.2:81"); },
         u"me:pa://ss@10.0.0.2:81",
         Apply::Sets,
         Via(u"10.0.0.2", 81, u"me", u"pa://ss")},
        {"password holding / in an http= entry",
         [](auto& r) { Enable(r, 1), Server(r, u"http=http://me:pa/ss@10.0.0.2:81;https=x:1"); },
         u"http://me:pa/ss@10.0.0.2:81",
         Apply::Sets,
         ViaHttp(u"10.0.0.2", 81, u"me", u"pa/ss")},
        // The value fuzzing found, with its scheme written: the user info runs to the last "@".
        {"password beginning with // after http://",
         [](auto& r) { Enable(r, 1), Server(r, u"http://usps://z@rxy:3128"); },
         u"http://usps://z@rxy:3128",
         Apply::Sets,
         ViaHttp(u"rxy", 3128, u"usps", u"//z")},
        // Not understood: going direct beats a wrong host (it named "usps", "http", ...).
        {"unparsable", [](auto& r) { Enable(r, 1), Server(r, u"10.0.0.2:port"); }, u"10.0.0.2:port", Apply::Refused},
        {"another scheme",
         [](auto& r) { Enable(r, 1), Server(r, u"usps://z@rxy:3128"); },
         u"usps://z@rxy:3128",
         Apply::Refused},
        {"socks://",
         [](auto& r) { Enable(r, 1), Server(r, u"socks://10.0.0.2:1080"); },
         u"socks://10.0.0.2:1080",
         Apply::Refused},
        {"a page after the proxy",
         [](auto& r) { Enable(r, 1), Server(r, u"http://10.0.0.2:81/proxy.pac"); },
         u"http://10.0.0.2:81/proxy.pac",
         Apply::Refused},
        {"http:// twice",
         [](auto& r) { Enable(r, 1), Server(r, u"http://http://10.0.0.2:81"); },
         u"http://http://10.0.0.2:81",
         Apply::Refused},
        {"http:/ with one slash",
         [](auto& r) { Enable(r, 1), Server(r, u"http:/10.0.0.2:81"); },
         u"http:/10.0.0.2:81",
         Apply::Refused},
        {"scheme alone", [](auto& r) { Enable(r, 1), Server(r, u"http://"); }, u"http://", Apply::Refused},
        {"credentials without a host",
         [](auto& r) { Enable(r, 1), Server(r, u"me:hunter2@"); },
         u"me:hunter2@",
         Apply::Refused},
        {"port 0", [](auto& r) { Enable(r, 1), Server(r, u"10.0.0.2:0"); }, u"10.0.0.2:0", Apply::Refused},
        {"port 65536", [](auto& r) { Enable(r, 1), Server(r, u"10.0.0.2:65536"); }, u"10.0.0.2:65536", Apply::Refused},
        {"blank in the host",
         [](auto& r) { Enable(r, 1), Server(r, u"proxy .example:81"); },
         u"proxy .example:81",
         Apply::Refused},
        {"http= entry not understood",
         [](auto& r) { Enable(r, 1), Server(r, u"http=http://me:hunter2@10.0.0.2:x;https=10.0.0.2:82"); },
         u"http://me:hunter2@10.0.0.2:x",
         Apply::Refused},
        // Switched on with no server: no proxy, rather than an error box.
        {"empty server", [](auto& r) { Enable(r, 1), Server(r, u""); }, u"", Apply::Nothing},
        {"ProxyServer missing", [](auto& r) { Enable(r, 1); }, u"", Apply::Nothing},
    };
    const net::ProxySettings before{u"http", u"before", 1, u"u", u"p"};  // replaced or kept whole
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistry registry;
        c.setup(registry);
        SystemProxy proxy(kOldServer);
#ifndef _WIN32
        ::setenv("VARN_DEBUG", "1", 1);
        testing::internal::CaptureStderr();
#endif
        LoadSystemProxy(registry, proxy);
#ifndef _WIN32
        const std::string notes = testing::internal::GetCapturedStderr();
        ::unsetenv("VARN_DEBUG");
        const std::string refusal = "ProxyServer not understood";
        size_t refusals = 0;
        for (size_t at = notes.find(refusal); at != std::string::npos; at = notes.find(refusal, at + 1)) ++refusals;
        EXPECT_EQ(refusals, c.apply == Apply::Refused ? 1u : 0u) << notes;
        // The note must not show the proxy password.
        EXPECT_EQ(notes.find("hunter2"), std::string::npos) << notes;
#endif
        EXPECT_EQ(proxy.Server(), c.server);
        EXPECT_EQ(proxy.InUse(), c.apply == Apply::Sets);

        NoNetwork transport;
        net::THTTPClient client(transport);
        client.SetProxy(before);
        switch (c.apply) {
        case Apply::Nothing:
            ApplySystemProxy(proxy, client);
            EXPECT_EQ(client.Proxy(), before);
            break;
        case Apply::Sets:
            ApplySystemProxy(proxy, client);
            EXPECT_EQ(client.Proxy(), c.settings);
            break;
        case Apply::Refused:
            EXPECT_FALSE(proxy.Refusal().empty());
            ApplySystemProxy(proxy, client);
            EXPECT_EQ(client.Proxy(), before);
            break;
        }
    }
}

TEST(SystemProxy, ProxyKeyOpenedForTheCurrentUserIn64BitView) {
    FakeRegistry registry;
    Enable(registry, 1);
    SystemProxy proxy;
    LoadSystemProxy(registry, proxy);
    ASSERT_EQ(registry.opened.size(), 1u);
    EXPECT_EQ(std::get<0>(registry.opened[0]), RegRoot::CurrentUser);
    EXPECT_EQ(std::get<1>(registry.opened[0]), u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\");
    EXPECT_EQ(std::get<2>(registry.opened[0]), RegView::View64);
}

// A registry that fails in the middle of a read must not escape.
TEST(SystemProxy, LoadSystemProxySwallowsRegistryExceptions) {
    struct ThrowingKey final : IRegKey {
        std::vector<std::u16string> SubKeyNames() override { return {}; }
        std::optional<RegValue> Read(std::u16string_view name) override {
            if (name == u"ProxyEnable") return RegValue{RegType::Dword, {}, 1};
            throw Error(u"access denied");
        }
    };
    struct ThrowingRegistry final : IRegistry {
        std::unique_ptr<IRegKey> Open(RegRoot, std::u16string_view, RegView) override {
            return std::make_unique<ThrowingKey>();
        }
    } registry;
    SystemProxy proxy(kOldServer);
    LoadSystemProxy(registry, proxy);
    EXPECT_EQ(proxy.Server(), kOldServer);
}

}  // namespace
}  // namespace varn::weblib
