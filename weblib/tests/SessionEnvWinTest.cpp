// Windows only: the adapters against the real registry and a real box.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/Str.h"
#include "weblib/Notice.h"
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

TEST(SessionEnvWin, LoadSystemProxyReadsTheRealRegistry) {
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

BOOL CALLBACK CollectText(HWND child, LPARAM texts) {
    wchar_t text[256] = {};
    GetWindowTextW(child, text, ARRAYSIZE(text));
    reinterpret_cast<std::wstring*>(texts)->append(text).push_back(L'|');
    return TRUE;
}

// The box is found by its caption, read and answered from a second thread.
TEST(SessionEnvWin, PlatformNoticeShowsTextAndCaptionWithOneButton) {
    const wchar_t caption[] = L"\u63D0\u793A weblib test";
    std::wstring childTexts = L"|";
    bool cancelShown = true;
    std::atomic<bool> done = false;
    std::thread answer([&] {
        for (int i = 0; i < 400 && !done; ++i) {
            if (HWND box = FindWindowW(L"#32770", caption)) {
                EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&childTexts));
                const HWND cancel = GetDlgItem(box, IDCANCEL);
                cancelShown = cancel && IsWindowVisible(cancel);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(50);
        }
    });
    ShowNotice(u"\u8BF7\u91CD\u65B0\u622A\u56FE", FromWide(caption));
    done = true;
    answer.join();
    EXPECT_NE(childTexts.find(L"|\u8BF7\u91CD\u65B0\u622A\u56FE|"), std::wstring::npos);
    EXPECT_FALSE(cancelShown);
}

}  // namespace
}  // namespace varn::weblib
