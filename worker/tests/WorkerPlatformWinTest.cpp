// The worker's system services on the real system.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/Str.h"
#include "worker/WorkerPlatform.h"

namespace varn::worker {
namespace {

// Puts up a real notice through ShowNotice and inspects it from a second thread, which finds the
// box, gathers its child texts and presses OK so that the call can return. CollectText ends each
// text with a bar, and the assertions run once both threads are finished.
BOOL CALLBACK CollectText(HWND child, LPARAM texts) {
    wchar_t text[256] = {};
    GetWindowTextW(child, text, ARRAYSIZE(text));
    reinterpret_cast<std::wstring*>(texts)->append(text).push_back(L'|');
    return TRUE;
}

// The box is found by its caption, read and answered from a second thread.
TEST(WorkerPlatformWin, NoticeShowsTextAndCaptionWithOneButton) {
    const wchar_t caption[] = L"\u63D0\u793A Readlet test";
    // The leading bar lets the first child text match as a whole too.
    std::wstring childTexts = L"|";
    bool cancelShown = true;
    std::atomic<bool> done = false;
    std::thread answer([&] {
        // Gives up after 400 waits of 50 ms, about 20 seconds.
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
    MakeWorkerPlatform()->ShowNotice(u"\u8BF7\u91CD\u65B0\u622A\u56FE", FromWide(caption));
    done = true;
    // The answering thread writes childTexts and cancelShown without a lock, so they may be read
    // only after this join.
    answer.join();
    EXPECT_NE(childTexts.find(L"|\u8BF7\u91CD\u65B0\u622A\u56FE|"), std::wstring::npos);
    EXPECT_FALSE(cancelShown);
}

}  // namespace
}  // namespace varn::worker
