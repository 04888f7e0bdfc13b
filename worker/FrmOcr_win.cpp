#include "worker/FrmOcr_win.h"

#include <exception>
#include <string>

#include "base/ProcAddress_win.h"
#include "base/SwallowedError.h"

namespace varn::worker {
namespace {

constexpr wchar_t kCaption[] = L"通用Readlet";
constexpr UINT_PTR kTimerId = 1;  // tmr1
constexpr UINT kTimerIntervalMs = 1000;
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

UINT SystemDpi() {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto getDpi = LookUp<GetDpiForSystemFn>(user32, "GetDpiForSystem");
    if (getDpi) return getDpi();
    const ScreenDc screen(GetDC(nullptr));
    const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

FormOcrWindow::~FormOcrWindow() {
    // The window goes before the font its memo draws with.
    hwnd_.reset();
}

bool FormOcrWindow::Create(HINSTANCE instance) {
    dpi_ = SystemDpi();
    RECT frame{0, 0, Scale(237), Scale(147)};
    AdjustWindowRectEx(&frame, kFrameStyle, FALSE, 0);
    if (!CreateForm(instance,
                    0,
                    kCaption,
                    kFrameStyle,
                    CW_USEDEFAULT,
                    CW_USEDEFAULT,
                    frame.right - frame.left,
                    frame.bottom - frame.top))
        return false;

    // Tahoma 8 pt, as designed.
    font_.reset(CreateFontW(-MulDiv(8, static_cast<int>(dpi_), 72),
                            0,
                            0,
                            0,
                            FW_NORMAL,
                            FALSE,
                            FALSE,
                            FALSE,
                            DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE,
                            L"Tahoma"));
    mmo1_ = CreateWindowExW(WS_EX_CLIENTEDGE,
                            L"EDIT",
                            L"mmo1",
                            WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL |
                                ES_AUTOVSCROLL | ES_WANTRETURN,
                            Scale(-2),
                            0,
                            Scale(219),
                            Scale(121),
                            hwnd_.get(),
                            nullptr,
                            instance,
                            nullptr);
    if (!mmo1_) return false;
    SendMessageW(mmo1_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    // A recognised page can be longer than the edit control's default limit.
    SendMessageW(mmo1_, EM_SETLIMITTEXT, 0, 0);
    return true;
}

int FormOcrWindow::RunMessageLoop() {
    ShowWindow(hwnd_.get(), SW_SHOWNORMAL);
    UpdateWindow(hwnd_.get());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

void FormOcrWindow::MemoClear() { SetWindowTextW(mmo1_, L""); }

void FormOcrWindow::MemoAppendLine(std::u16string_view line) {
    std::wstring text(line.begin(), line.end());
    text += L"\r\n";
    const LRESULT end = GetWindowTextLengthW(mmo1_);
    SendMessageW(mmo1_, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(mmo1_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void FormOcrWindow::MemoCopyAllToClipboard() {
    SendMessageW(mmo1_, EM_SETSEL, 0, -1);
    SendMessageW(mmo1_, WM_COPY, 0, 0);
}

void FormOcrWindow::EnableTimer() { SetTimer(hwnd_.get(), kTimerId, kTimerIntervalMs, nullptr); }

void FormOcrWindow::RequestQuit() { PostQuitMessage(0); }

void FormOcrWindow::ShowWindowNow() {
    ShowWindow(hwnd_.get(), SW_SHOWNORMAL);
    UpdateWindow(hwnd_.get());
}

LRESULT FormOcrWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == kTimerId && form_) {
            try {
                form_->tmr1Timer();
            } catch (const std::exception& e) {
                NoteSwallowedError(u"tmr1Timer", e);
            }
        }
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd_.get(), kTimerId);
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        mmo1_ = nullptr;
        return DefWindowProcW(hwnd_.get(), msg, wp, lp);
    default:
        return DefWindowProcW(hwnd_.get(), msg, wp, lp);
    }
}

}  // namespace varn::worker
