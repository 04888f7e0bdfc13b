// Windows only: the system proxy read from the real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Str.h"
#include "weblib/SystemProxy.h"

namespace varn::weblib {
namespace {

const wchar_t kScratchKey[] = L"Software\\VarnWeblibTest";

// Sends the proxy key to a scratch key the test writes itself, so the real
// Internet settings stay untouched while the real registry does the reading.
class ScratchRegistry final : public IRegistry {
public:
    std::unique_ptr<IRegKey> Open(RegRoot root, std::u16string_view path, RegView view) override {
        EXPECT_EQ(path, kInternetSettingsKey);
        EXPECT_EQ(view, RegView::View64);
        return real_->Open(root, FromWide(kScratchKey), view);
    }

private:
    std::unique_ptr<IRegistry> real_ = MakeSystemRegistry();
};

class ScratchKey {
public:
    ScratchKey() {
        const LONG rc = RegCreateKeyExW(
            HKEY_CURRENT_USER, kScratchKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key_, nullptr);
        EXPECT_EQ(rc, ERROR_SUCCESS);
    }
    ~ScratchKey() {
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratchKey);
    }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        EXPECT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }

private:
    HKEY key_ = nullptr;
};

TEST(SystemProxyWin, LoadSystemProxyReadsTheRealRegistry) {
    SystemProxy proxy;
    {
        ScratchKey key;
        const DWORD on = 1;
        key.Set(L"ProxyEnable", REG_DWORD, &on, sizeof on);
        // Unexpanded, and cut at the first zero unit.
        const wchar_t server[] = L"%TEMP%x:81\0junk";
        key.Set(L"ProxyServer", REG_EXPAND_SZ, server, sizeof server);
        ScratchRegistry registry;
        LoadSystemProxy(registry, proxy);
    }
    EXPECT_EQ(proxy.Server(), u"%TEMP%x:81");
}

}  // namespace
}  // namespace varn::weblib
