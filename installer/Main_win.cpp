/*
 * Shows the installer's fixed-size window and carries its events to the logic object and the
 * logic's requests back to the controls. Create makes the frame and the controls, ApplyDpi gives
 * them fonts and places, and RunMessageLoop then runs until WM_DESTROY posts the quit message. All
 * layout is kept in pixels at 96 DPI and scaled from there, at start and again when the DPI
 * changes. Newer DPI and theme functions are looked up at run time, each with a fallback. The flag
 * busy_ spans a running command, so that the window is not closed under it.
 */
#include "installer/Main_win.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "base/Str.h"
#include "installer/SystemLibrary_win.h"

namespace varn::installer {
namespace {

// No sizing border and no maximize box: the controls have fixed places and would not follow a
// resize.
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kFrameExStyle = WS_EX_CONTROLPARENT;
constexpr int kClientWidth = 283;
constexpr int kClientHeight = 206;
constexpr COLORREF kMaroon = RGB(128, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
#ifndef WM_DPICHANGED
// Headers that target an older Windows do not define the message.
constexpr UINT WM_DPICHANGED = 0x02E0;
#endif

constexpr WORD kIdLabel = 100;
constexpr WORD kIdGroup = 101;
constexpr WORD kIdInstall = 102;
constexpr WORD kIdUninstall = 103;
constexpr WORD kIdFirstSlot = 200;  // + index into kSlotTable

// A place and size in pixels at 96 DPI; nothing may use it on screen without Scale.
struct Rect96 {
    int left, top, width, height;
};

constexpr Rect96 kLabel{34, 4, 210, 19};
// Its left and top are also the origin of kSlotBoxes: box X4 at 13, 22 lands at 17, 47 in the
// window.
constexpr Rect96 kGroup{4, 25, 273, 131};
constexpr Rect96 kUninstall{17, 164, 74, 25};
constexpr Rect96 kInstall{203, 164, 74, 25};

// Check box positions inside grp1, in slot table order; all 17 high.
constexpr std::array<Rect96, kSlotCount> kSlotBoxes{{
    {13, 22, 35, 17},   // X4
    {69, 22, 35, 17},   // X5
    {13, 54, 36, 17},   // X6
    {69, 54, 59, 17},   // X6 64
    {13, 88, 36, 17},   // X7
    {67, 88, 55, 17},   // X7 64
    {134, 22, 44, 17},  // X8
    {199, 22, 59, 17},  // X8 64
    {134, 54, 44, 17},  // 2017
    {198, 54, 72, 17},  // 2017 64
    {134, 88, 66, 17},  // 2018
    {198, 88, 72, 17},  // 2018 64
}};

// Tab order of the boxes: as the slot table, except that "2017 64" comes
// before "2017".
constexpr std::array<size_t, kSlotCount> kSlotTabOrder{0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10, 11};

// The theme functions, looked up at run time so that the import table names
// no DLL outside the system's known ones. Without them (themes off, or an
// older system) the button is drawn classic.
struct Theme {
    using Open = HTHEME(WINAPI*)(HWND, LPCWSTR);
    using Close = HRESULT(WINAPI*)(HTHEME);
    using ParentBackground = HRESULT(WINAPI*)(HWND, HDC, const RECT*);
    using Background = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, const RECT*);
    Open open = SystemFunction<Open>(L"uxtheme.dll", "OpenThemeData");
    Close close = SystemFunction<Close>(L"uxtheme.dll", "CloseThemeData");
    ParentBackground parentBackground = SystemFunction<ParentBackground>(L"uxtheme.dll", "DrawThemeParentBackground");
    Background background = SystemFunction<Background>(L"uxtheme.dll", "DrawThemeBackground");

    // All four or none: the themed branch calls each of them without a further check.
    bool Usable() const { return open && close && parentBackground && background; }
};

// The lookups run once, at the first drawing of the button, and the result is kept for the life of
// the process.
const Theme& ThemeFunctions() {
    static const Theme theme;
    return theme;
}

// The last resort of the DPI lookups, so it always yields a usable number: 96 when the screen
// cannot be asked.
UINT DeviceDpi() {
    const ScreenDc screen(GetDC(nullptr));
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Effective DPI of a monitor (Windows 8.1 and later), else the screen's.
UINT MonitorDpi(HMONITOR monitor) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto getDpiForMonitor = SystemFunction<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (getDpiForMonitor && SUCCEEDED(getDpiForMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x;
    return DeviceDpi();
}

// Tries the window itself, then its monitor, then the screen. A zero from GetDpiForWindow means
// failure and falls through to the next step.
UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(hwnd)) return dpi;
    }
    return MonitorDpi(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY));
}

// Outer window size for a wanted client area. The rectangle starts at 0, 0 and grows on all sides,
// so left and top turn negative and the size is a difference: -3, -26, 286, 209 gives 289 by 235
// for a client area of 283 by 206.
SIZE FrameSize(int clientWidth, int clientHeight, UINT dpi) {
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = SystemFunction<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    RECT r{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&r, kFrameStyle, FALSE, kFrameExStyle, dpi))
        AdjustWindowRectEx(&r, kFrameStyle, FALSE, kFrameExStyle);
    return {r.right - r.left, r.bottom - r.top};
}

HFONT MakeFont(const wchar_t* face, int pixels, bool bold, UINT dpi) {
    LOGFONTW lf{};
    // Negative asks for the character height, without the internal leading. MulDiv rounds to
    // nearest: 11 pixels at 144 DPI are 16.5 and become 17.
    lf.lfHeight = -MulDiv(pixels, static_cast<int>(dpi), 96);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    // Copies at most one character less than the field holds; the zeroed structure supplies the
    // terminator.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

std::wstring WindowText(HWND hwnd) {
    // One character more than the text, for the terminator that GetWindowTextW writes; its return
    // value leaves the terminator out, so the resize cuts it off again.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

TForm1::~TForm1() {
    // The window goes before the fonts its controls draw with.
    hwnd_.reset();
}

bool TForm1::Create(HINSTANCE instance) {
    const std::wstring caption = ToWide(kFormCaption);
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    // No window exists yet to ask, so the primary monitor's DPI sizes the frame. It has to be set
    // before the Scale calls that follow.
    dpi_ = MonitorDpi(primary);
    const SIZE frame = FrameSize(Scale(kClientWidth), Scale(kClientHeight), dpi_);
    if (!CreateForm(instance, kFrameExStyle, caption.c_str(), kFrameStyle, 0, 0, frame.cx, frame.cy)) return false;
    if (!CreateControls(instance)) return false;
    // The controls were created with zero size and no font; both come from here.
    ApplyDpi(WindowDpi(hwnd_.get()));

    // Centred on the screen it opens on.
    MONITORINFO mi{};
    // GetMonitorInfoW fails unless the size is filled in.
    mi.cbSize = sizeof mi;
    RECT window{};
    if (GetMonitorInfoW(MonitorFromWindow(hwnd_.get(), MONITOR_DEFAULTTOPRIMARY), &mi) &&
        GetWindowRect(hwnd_.get(), &window)) {
        // The work area leaves out the taskbar. With a work area of 1920 by 1040 and a window of
        // 289 by 235, the corner goes to 815, 402. If either query fails, the window stays where
        // it was created.
        const RECT& work = mi.rcWork;
        const int w = window.right - window.left;
        const int h = window.bottom - window.top;
        SetWindowPos(hwnd_.get(),
                     nullptr,
                     work.left + (work.right - work.left - w) / 2,
                     work.top + (work.bottom - work.top - h) / 2,
                     0,
                     0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return true;
}

bool TForm1::CreateControls(HINSTANCE instance) {
    // For a child window the menu argument carries the control id, which comes back in WM_COMMAND.
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, WORD id) {
        return CreateWindowExW(0,
                               cls,
                               text,
                               WS_CHILD | WS_VISIBLE | style,
                               0,
                               0,
                               0,
                               0,
                               hwnd_.get(),
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                               instance,
                               nullptr);
    };
    // Creation order is the z-order and so the tab order.
    lbl3_ = make(L"STATIC", L"支持CDR X4—2018 32 _ 64位版本", SS_LEFT | SS_NOPREFIX, kIdLabel);
    // The check boxes are siblings of the group box, not its children, so their clicks reach this
    // window directly and their places need the group's offset added.
    grp1_ = make(L"BUTTON", L"", BS_GROUPBOX, kIdGroup);
    // Created in tab order but stored by slot, so slotBoxes_[i] still belongs to kSlotTable[i]:
    // the ninth box created is slot 9, "2017 64", with id 209.
    for (const size_t slot : kSlotTabOrder) {
        const std::wstring text = ToWide(kSlotTable[slot].caption);
        slotBoxes_[slot] =
            make(L"BUTTON", text.c_str(), BS_AUTOCHECKBOX | WS_TABSTOP, static_cast<WORD>(kIdFirstSlot + slot));
    }
    btnInstall_ = make(L"BUTTON", L"安装", BS_PUSHBUTTON | WS_TABSTOP, kIdInstall);
    // Owner-drawn: a themed push button ignores the text colour it is given.
    btnUninstall_ = make(L"BUTTON", L"卸载", BS_OWNERDRAW | WS_TABSTOP | WS_DISABLED, kIdUninstall);

    if (!lbl3_ || !grp1_ || !btnInstall_ || !btnUninstall_) return false;
    for (const HWND box : slotBoxes_)
        if (!box) return false;
    return true;
}

// Serves the first layout and every later DPI change. Places are computed from the 96 DPI tables
// each time, not from the current ones, so rounding does not add up over several changes.
void TForm1::ApplyDpi(UINT dpi) {
    dpi_ = dpi;
    formFont_.reset(MakeFont(L"Tahoma", 11, false, dpi_));
    labelFont_.reset(MakeFont(L"微软雅黑", 13, true, dpi_));
    uninstallFont_.reset(MakeFont(L"微软雅黑", 12, false, dpi_));

    // The offset is added before scaling, so each coordinate is rounded once. At 192 DPI box X4
    // goes to twice 17, 47, that is 34, 94.
    auto place = [&](HWND control, const Rect96& r, int dx, int dy, HFONT font) {
        SetWindowPos(control,
                     nullptr,
                     Scale(dx + r.left),
                     Scale(dy + r.top),
                     Scale(r.width),
                     Scale(r.height),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        // The control only borrows the font; the form's members keep owning it.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    };
    place(lbl3_, kLabel, 0, 0, labelFont_.get());
    place(grp1_, kGroup, 0, 0, formFont_.get());
    for (size_t i = 0; i < kSlotCount; ++i)
        place(slotBoxes_[i], kSlotBoxes[i], kGroup.left, kGroup.top, formFont_.get());
    place(btnInstall_, kInstall, 0, 0, formFont_.get());
    place(btnUninstall_, kUninstall, 0, 0, uninstallFont_.get());
}

int TForm1::RunMessageLoop() {
    ShowWindow(hwnd_.get(), SW_SHOWNORMAL);
    UpdateWindow(hwnd_.get());
    MSG msg;
    // Zero is WM_QUIT and -1 an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Gives the plain window a dialog's keyboard handling, such as Tab between the controls. A
        // message it has handled must not be dispatched a second time.
        if (hwnd_ && IsDialogMessageW(hwnd_.get(), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// DestroyWindow sends WM_DESTROY before it returns, so the clean-up there has run by then. Unlike
// WM_CLOSE, this does not look at busy_.
void TForm1::Close() {
    if (hwnd_) DestroyWindow(hwnd_.get());
}

void TForm1::SetSlotBox(size_t slot, bool ticked, bool enabled) {
    SendMessageW(slotBoxes_[slot], BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(slotBoxes_[slot], enabled);
}

// Asks the control itself, so the answer includes what the user has clicked since SetSlotBox.
bool TForm1::IsSlotTicked(size_t slot) { return SendMessageW(slotBoxes_[slot], BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TForm1::SetUninstallEnabled(bool enabled) { EnableWindow(btnUninstall_, enabled); }

// Install stores this text as the version in the StateFile.
std::u16string TForm1::Caption() { return FromWide(WindowText(hwnd_.get())); }

MsgAnswer TForm1::Show(const std::u16string& text, const std::u16string& caption, MsgButtons buttons, MsgIcon icon) {
    UINT type = buttons == MsgButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    type |= icon == MsgIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION;
    // Anything but IDOK counts as Cancel, including the zero of a box that could not be shown.
    return MessageBoxW(hwnd_.get(), W(text), W(caption), type) == IDOK ? MsgAnswer::Ok : MsgAnswer::Cancel;
}

void TForm1::ShowError(const std::u16string& text) {
    // The application's standard error box: the program's title and the
    // error icon, as for every error that reaches the application.
    MessageBoxW(hwnd_.get(), W(text), L"Varnkit", MB_OK | MB_ICONERROR);
}

void TForm1::OnCommand(WORD id, WORD code) {
    // An owner-drawn button reports the second click of a double click under another code, so the
    // command does not start twice from it.
    if (code != BN_CLICKED || !logic_) return;
    // The handlers report their own errors and are noexcept.
    busy_ = true;
    // The command may show message boxes, which dispatch messages to this window while the call is
    // still running; WM_CLOSE looks at busy_ for that case.
    if (id == kIdInstall) logic_->btn_InstallClick();
    if (id == kIdUninstall && IsWindowEnabled(btnUninstall_)) logic_->btn_UninstallClick();
    busy_ = false;
}

// The system draws nothing of an owner-drawn button, so background, frame, text and focus mark are
// all painted here, in that order.
void TForm1::DrawUninstallButton(const DRAWITEMSTRUCT& item) {
    const bool pressed = item.itemState & ODS_SELECTED;
    const bool disabled = item.itemState & ODS_DISABLED;
    RECT rc = item.rcItem;
    const Theme& themes = ThemeFunctions();
    // The open call gives null when themes are off, which leads to the classic drawing as well.
    if (const HTHEME theme = themes.Usable() ? themes.open(item.hwndItem, L"BUTTON") : nullptr) {
        // Disabled comes first and wins over pressed.
        const int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : PBS_NORMAL;
        // A themed button has see-through corners, so what lies behind it is painted first.
        themes.parentBackground(item.hwndItem, item.hDC, &rc);
        themes.background(theme, item.hDC, BP_PUSHBUTTON, state, &rc, nullptr);
        themes.close(theme);
    } else {
        DrawFrameControl(item.hDC, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
        // The classic look moves the text with the pressed button. The focus mark starts from
        // item.rcItem and stays put.
        if (pressed) OffsetRect(&rc, 1, 1);
    }
    const std::wstring text = WindowText(item.hwndItem);
    const HGDIOBJ oldFont = SelectObject(item.hDC, uninstallFont_.get());
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, disabled ? GetSysColor(COLOR_GRAYTEXT) : kRed);
    DrawTextW(item.hDC,
              text.c_str(),
              static_cast<int>(text.size()),
              &rc,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The device context is lent for this call and must go back with its own font; a font still
    // selected there could not be deleted by a later ApplyDpi.
    SelectObject(item.hDC, oldFont);
    // ODS_NOFOCUSRECT is set while Windows hides the keyboard cues.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -Scale(3), -Scale(3));
        DrawFocusRect(item.hDC, &focus);
    }
}

// A case that breaks instead of returning falls through to the default handling below.
LRESULT TForm1::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        OnCommand(LOWORD(wp), HIWORD(wp));
        return 0;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (item->hwndItem != btnUninstall_) break;
        DrawUninstallButton(*item);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // Check boxes and the group box send this message too; they keep their default colours.
        if (reinterpret_cast<HWND>(lp) != lbl3_) break;
        SetTextColor(reinterpret_cast<HDC>(wp), kMaroon);
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
        // A system brush, which nobody has to delete. It matches the text background set above, so
        // no box shows around the letters.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DPICHANGED: {
        // First, because it sets dpi_, from which the frame size is then computed. Only the
        // position is taken from the suggested rectangle; the size follows from the fixed client
        // area.
        ApplyDpi(LOWORD(wp));
        const auto* suggested = reinterpret_cast<const RECT*>(lp);
        const SIZE frame = FrameSize(Scale(kClientWidth), Scale(kClientHeight), dpi_);
        SetWindowPos(
            hwnd_.get(), nullptr, suggested->left, suggested->top, frame.cx, frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        // A close that arrives while a command waits in one of its message
        // boxes would pull the window from under it.
        if (!busy_) DestroyWindow(hwnd_.get());
        return 0;
    case WM_DESTROY:
        // The logic removes its work folder before the quit message ends the loop. The pointer may
        // be null when the window goes before it has a logic object.
        if (logic_) logic_->FormClose();
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd_.get(), msg, wp, lp);
}

}  // namespace varn::installer
