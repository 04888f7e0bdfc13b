/*
 * Checks how the proxy settings in the registry end up in an HTTP client. Each table row fills a
 * fake registry, loads it into a proxy that already holds a server, and applies that proxy to a
 * client that already has settings, so that replaced, emptied and untouched outcomes look
 * different. Two further tests pin which key is opened and what happens when the registry throws
 * halfway through. The table's transport reports a failure if a request is tried.
 */
#include <gtest/gtest.h>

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
        // ADD_FAILURE marks the test as failed but goes on, so a response still has to be
        // returned.
        ADD_FAILURE() << "unexpected request";
        return {};
    }
};

const std::u16string kKey(kInternetSettingsKey);

// Writes to the 64-bit view, the one LoadSystemProxy opens; the row about the 32-bit view writes
// to the registry itself.
void Enable(FakeRegistry& r, uint32_t on) {
    r.SetDword(RegRoot::CurrentUser, RegView::View64, kKey, u"ProxyEnable", on);
}
void Server(FakeRegistry& r, std::u16string_view text, RegType type = RegType::String) {
    r.SetString(RegRoot::CurrentUser, RegView::View64, kKey, u"ProxyServer", text, type);
}

enum class Apply { Nothing, Sets, Throws };

// The scheme is https throughout, because no server text in the table writes one and
// ApplySystemProxy then implies https.
net::ProxySettings Via(std::u16string host, int port, std::u16string user = {}, std::u16string password = {}) {
    return {u"https", std::move(host), port, std::move(user), std::move(password)};
}

// One row: the registry to build, the server text the proxy must then hold, and the effect on the
// client. Only Sets reads settings, so other rows leave it out.
struct ProxyCase {
    const char* name;
    std::function<void(FakeRegistry&)> setup;
    std::u16string server;  // of the proxy after LoadSystemProxy
    Apply apply;
    net::ProxySettings settings = {};
};

// This text parses and so is InUse: a load that leaves the proxy alone shows up as host "old",
// port 1, while one that empties it leaves the client unchanged.
const std::u16string kOldServer = u"old:1";

// Only a numeric ProxyEnable of 1 switches the proxy on; 0 and 2 both empty it. Trouble leaves the
// old server in place: ProxyEnable missing or stored as text, ProxyServer stored as a number, or a
// key that is missing, cannot be opened or exists only in the 32-bit view. A missing or empty
// ProxyServer under ProxyEnable 1 is not trouble and empties the proxy.
TEST(SessionEnv, SystemProxyTable) {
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
             // The key is there but cannot be opened, which must give the same result as a missing
             // key.
             r.Add(RegRoot::CurrentUser, RegView::View64, kKey).openable = false;
         },
         kOldServer,
         Apply::Sets,
         Via(u"old", 1)},
        // The key is read in the 64-bit view.
        {"32-bit view only",
         [](auto& r) {
             // Both values are good but stand in the other view, so falling back to it would show
             // as 10.0.0.2.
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
        {"unparsable", [](auto& r) { Enable(r, 1), Server(r, u"10.0.0.2:port"); }, u"10.0.0.2:port", Apply::Throws},
        // Switched on with no server: no proxy, rather than an error box.
        {"empty server", [](auto& r) { Enable(r, 1), Server(r, u""); }, u"", Apply::Nothing},
        {"ProxyServer missing", [](auto& r) { Enable(r, 1); }, u"", Apply::Nothing},
    };
    // User and password are filled in so that a proxy without credentials must be seen to clear
    // them.
    const net::ProxySettings before{u"http", u"before", 1, u"u", u"p"};  // replaced or kept whole
    for (const ProxyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistry registry;
        c.setup(registry);
        // Filled before loading, since LoadSystemProxy changes an existing object and some rows
        // expect it to stay unchanged.
        SystemProxy proxy(kOldServer);
        LoadSystemProxy(registry, proxy);
        EXPECT_EQ(proxy.Server(), c.server);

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
        case Apply::Throws:
            EXPECT_THROW(ApplySystemProxy(proxy, client), Error);
            EXPECT_EQ(client.Proxy(), before);
            break;
        }
    }
}

TEST(SessionEnv, ProxyKeyOpenedForTheCurrentUserIn64BitView) {
    FakeRegistry registry;
    Enable(registry, 1);
    SystemProxy proxy;
    LoadSystemProxy(registry, proxy);
    // The whole load opens the key once. ASSERT stops the test here, because the lines below index
    // element 0.
    ASSERT_EQ(registry.opened.size(), 1u);
    EXPECT_EQ(std::get<0>(registry.opened[0]), RegRoot::CurrentUser);
    // Spelled out instead of using kInternetSettingsKey, so a change to that constant fails here.
    EXPECT_EQ(std::get<1>(registry.opened[0]), u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\");
    EXPECT_EQ(std::get<2>(registry.opened[0]), RegView::View64);
}

// A registry that fails in the middle of a read must not escape.
TEST(SessionEnv, LoadSystemProxySwallowsRegistryExceptions) {
    struct ThrowingKey final : IRegKey {
        std::vector<std::u16string> SubKeyNames() override { return {}; }
        std::optional<RegValue> Read(std::u16string_view name) override {
            // ProxyEnable reads as on and any other value throws, so the failure comes after half
            // of the settings have been read.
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
    // LoadSystemProxy is noexcept, so an exception it let out would end the whole test program.
    LoadSystemProxy(registry, proxy);
    EXPECT_EQ(proxy.Server(), kOldServer);
}

}  // namespace
}  // namespace varn::weblib
