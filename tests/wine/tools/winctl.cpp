// winctl: finds and drives top-level windows of other programs.
//
//   winctl find CAPTION                  prints the window handle
//   winctl list CAPTION [--json]         its controls, one per line or JSON
//   winctl text CAPTION CONTROL          the text of one control
//   winctl click CAPTION CONTROL         clicks a button (BM_CLICK)
//   winctl check CAPTION CONTROL on|off  ticks or unticks a check box
//   winctl close CAPTION                 posts WM_CLOSE, waits until it is gone
//   winctl msgbox                        reads a message box (JSON)
//   winctl answer BUTTON                 answers a message box
//
// Options: --timeout MS (waiting for the window, default 10000), --class CLS
// (window class; msgbox and answer use #32770), --caption TEXT (msgbox and
// answer), --no-wait (close and answer return at once).
// CONTROL is "#ID" or the control's text ("&" mnemonics may be left out).
// BUTTON is ok, cancel, abort, retry, ignore, yes, no, close, help,
// tryagain, continue, a number, or a button's text.
// Exit: 0 done, 1 window or control not found, 2 usage, 3 the window is
// still there after close or answer (it may have asked something first).
#include "Tool.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

// The command line after the command word. Run completes it: it moves the caption out of args, or
// sets the class for message boxes.
struct Options {
    std::vector<std::wstring> args;
    std::wstring cls;
    std::wstring caption;
    // Tells "no caption asked for" from an empty caption, which is a valid thing to match.
    bool hasCaption = false;
    bool json = false;
    bool wait = true;
    // Milliseconds. Each wait counts from its own start, so close may spend this long on finding
    // the window and as long again on seeing it go.
    DWORD timeout = 10000;
};

// Milliseconds allowed for each message sent to another program, so that a hung one cannot block
// winctl.
constexpr UINT kSendTimeout = 3000;

// Reads a control's text by messages, because GetWindowTextW does not fetch the text of a control
// in another process. Empty when the program does not answer in time.
std::wstring TextOf(HWND hwnd) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &len)) return {};
    // One more than the reported length, for the NUL that WM_GETTEXT writes; the resize below cuts
    // it off again and follows the count really copied.
    std::wstring text(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(
            hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, kSendTimeout, &got))
        return {};
    text.resize(got);
    return text;
}

std::wstring ClassOf(HWND hwnd) {
    wchar_t buf[256];
    int n = GetClassNameW(hwnd, buf, 256);
    return std::wstring(buf, n > 0 ? n : 0);
}

// For top-level windows: GetWindowTextW reads another process's caption without sending it a
// message, so a hung program does not hold up the search.
std::wstring CaptionOf(HWND hwnd) {
    int len = GetWindowTextLengthW(hwnd);
    std::wstring text(len + 1, L'\0');
    text.resize(GetWindowTextW(hwnd, text.data(), len + 1));
    return text;
}

// Drops each & and keeps the character after it: "&Go" gives "Go" and "A && B" gives "A & B". A
// lone & at the end stays.
std::wstring WithoutMnemonics(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&' && i + 1 < s.size()) ++i;
        out += s[i];
    }
    return out;
}

// What FindTop passes through EnumWindows to CollectTop: the filters and the matches so far.
struct FindState {
    const Options* opt;
    std::vector<HWND> found;
};

// Returns TRUE even after a match, so that the enumeration goes on and FindTop can choose among
// all matches. Both comparisons are exact and case-sensitive; a filter that was not given lets
// every window pass.
BOOL CALLBACK CollectTop(HWND hwnd, LPARAM lp) {
    auto* st = reinterpret_cast<FindState*>(lp);
    if (!st->opt->cls.empty() && ClassOf(hwnd) != st->opt->cls) return TRUE;
    if (st->opt->hasCaption && CaptionOf(hwnd) != st->opt->caption) return TRUE;
    st->found.push_back(hwnd);
    return TRUE;
}

// A visible match wins over a hidden one (programs keep hidden helper
// windows with the same caption).
HWND FindTop(const Options& opt) {
    DWORD start = GetTickCount();
    // The search runs before the clock is checked, so even a time-out of 0 gets one full pass.
    for (;;) {
        FindState st{&opt, {}};
        EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&st));
        for (HWND h : st.found)
            if (IsWindowVisible(h)) return h;
        // A hidden message box is accepted at once; with any other class filter, or none, a hidden
        // match is returned only when the time is up.
        if (!st.found.empty() && opt.cls == L"#32770") return st.found.front();
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        if (GetTickCount() - start >= opt.timeout) return st.found.empty() ? nullptr : st.found.front();
        Sleep(100);
    }
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM lp) {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
    return TRUE;
}

// EnumChildWindows walks nested children too, so the list is flat and holds controls at every
// depth.
std::vector<HWND> Children(HWND top) {
    std::vector<HWND> out;
    EnumChildWindows(top, CollectChild, reinterpret_cast<LPARAM>(&out));
    return out;
}

bool IsCheckable(HWND hwnd) {
    if (_wcsicmp(ClassOf(hwnd).c_str(), L"Button") != 0) return false;
    // The button type is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole.
    switch (GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return true;
    default:
        return false;
    }
}

// The BM_GETCHECK value, or -1 when the program does not answer in time. The -1 equals no wanted
// state, so the check command goes on polling.
int CheckState(HWND hwnd) {
    DWORD_PTR state = 0;
    if (!SendMessageTimeoutW(hwnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &state)) return -1;
    return static_cast<int>(state);
}

// "#" and more is always read as an ID, never as text; a single "#" is compared as text. The first
// match in enumeration order wins, and null means none.
HWND FindControl(HWND top, const std::wstring& what) {
    if (what.size() > 1 && what[0] == L'#') {
        int id = _wtoi(what.c_str() + 1);
        for (HWND h : Children(top))
            if (GetDlgCtrlID(h) == id) return h;
        return nullptr;
    }
    for (HWND h : Children(top)) {
        std::wstring text = TextOf(h);
        // Both forms are tried, so a button labelled "&Go" is found by "&Go" and by "Go".
        if (text == what || WithoutMnemonics(text) == what) return h;
    }
    return nullptr;
}

// Prints the low 32 bits, padded to eight digits: 0x1f becomes 0x0000001f. Window handles have no
// more significant bits than that, even in a 64-bit program.
std::wstring Hex(UINT_PTR v) {
    wchar_t buf[32];
    wsprintfW(buf, L"0x%08lx", static_cast<unsigned long>(v));
    return buf;
}

// Keeps a control's text from breaking the plain list, where a tab parts the columns and a newline
// ends the record.
std::wstring Escaped(const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s) {
        if (!tool::AppendBackslashEscape(out, c)) out += c;
    }
    return out;
}

// One control as Describe reads it. Describe fills it by position, so the order of the fields
// matters.
struct ControlInfo {
    HWND hwnd;
    int id;
    std::wstring cls, text;
    // In the client coordinates of the top-level window, not of the screen.
    RECT rc;
    LONG style;
    bool enabled, visible;
    int checked;  // -1: not a check box or radio button
};

ControlInfo Describe(HWND top, HWND h) {
    ControlInfo c{h,
                  GetDlgCtrlID(h),
                  ClassOf(h),
                  TextOf(h),
                  {},
                  GetWindowLongW(h, GWL_STYLE),
                  IsWindowEnabled(h) != FALSE,
                  IsWindowVisible(h) != FALSE,
                  -1};
    GetWindowRect(h, &c.rc);
    // Maps both corners at once: with the client area starting at screen (50, 80), a control at
    // (60, 90) is listed at (10, 10).
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&c.rc), 2);
    if (IsCheckable(h)) c.checked = CheckState(h);
    return c;
}

// The style goes through unsigned long, or a set top bit would print as a negative number.
// "checked" is null below 0, which covers a control that cannot be ticked and one that did not
// answer.
std::wstring Json(const ControlInfo& c, HWND parent) {
    std::wstring s = L"{\"hwnd\":" + std::to_wstring(reinterpret_cast<UINT_PTR>(c.hwnd)) + L",\"parent\":" +
                     std::to_wstring(reinterpret_cast<UINT_PTR>(parent)) + L",\"id\":" + std::to_wstring(c.id) +
                     L",\"class\":" + tool::JsonString(c.cls) + L",\"text\":" + tool::JsonString(c.text) + L",\"x\":" +
                     std::to_wstring(c.rc.left) + L",\"y\":" + std::to_wstring(c.rc.top) + L",\"width\":" +
                     std::to_wstring(c.rc.right - c.rc.left) + L",\"height\":" +
                     std::to_wstring(c.rc.bottom - c.rc.top) + L",\"style\":" +
                     std::to_wstring(static_cast<unsigned long>(c.style)) + L",\"enabled\":" +
                     (c.enabled ? L"true" : L"false") + L",\"visible\":" + (c.visible ? L"true" : L"false") +
                     L",\"checked\":" + (c.checked < 0 ? L"null" : std::to_wstring(c.checked)) + L"}";
    return s;
}

int CmdList(HWND top, const Options& opt) {
    std::wstring out = opt.json ? L"[" : L"";
    bool first = true;
    for (HWND h : Children(top)) {
        ControlInfo c = Describe(top, h);
        if (opt.json) {
            // Children flattens the tree, so the parent handle is what lets a reader rebuild it.
            // The comma goes before each object but the first.
            out += (first ? L"\n" : L",\n") + Json(c, GetParent(h));
        } else {
            // Columns: handle, ID, class, x, y, width, height, style, enabled, visible, checked
            // (-1 for none), text.
            out += Hex(reinterpret_cast<UINT_PTR>(h)) + L"\t" + std::to_wstring(c.id) + L"\t" + c.cls + L"\t" +
                   std::to_wstring(c.rc.left) + L"\t" + std::to_wstring(c.rc.top) + L"\t" +
                   std::to_wstring(c.rc.right - c.rc.left) + L"\t" + std::to_wstring(c.rc.bottom - c.rc.top) + L"\t" +
                   Hex(static_cast<unsigned long>(c.style)) + L"\t" + (c.enabled ? L"1" : L"0") + L"\t" +
                   (c.visible ? L"1" : L"0") + L"\t" + std::to_wstring(c.checked) + L"\t" + Escaped(c.text) + L"\n";
        }
        first = false;
    }
    if (opt.json) out += L"\n]\n";
    tool::Out(out);
    return 0;
}

// Polls until the handle is no longer a window; false when the time runs out first, which the
// callers turn into exit code 3.
bool WaitGone(HWND hwnd, DWORD timeout) {
    DWORD start = GetTickCount();
    while (IsWindow(hwnd)) {
        if (GetTickCount() - start >= timeout) return false;
        Sleep(50);
    }
    return true;
}

// Tries the fixed names first, then a number, then the button's own text; 0 means not found.
int ButtonId(HWND box, const std::wstring& name) {
    // The order is that of the Win32 IDs, IDOK 1 to IDCONTINUE 11, so the index plus one is the
    // ID: "yes" stands at index 5 and gives 6. The loop's bound has to match the length.
    static const wchar_t* const kNames[] = {
        L"ok", L"cancel", L"abort", L"retry", L"ignore", L"yes", L"no", L"close", L"help", L"tryagain", L"continue"};
    for (int i = 0; i < 11; ++i)
        if (_wcsicmp(name.c_str(), kNames[i]) == 0) return i + 1;
    if (!name.empty() && iswdigit(name[0])) return _wtoi(name.c_str());
    HWND ctl = FindControl(box, name);
    return ctl ? GetDlgCtrlID(ctl) : 0;
}

int CmdMsgbox(HWND box) {
    std::wstring text;
    std::wstring buttons;
    for (HWND h : Children(box)) {
        std::wstring cls = ClassOf(h);
        if (_wcsicmp(cls.c_str(), L"Static") == 0) {
            std::wstring t = TextOf(h);
            // The first static with text is taken, but one with ID 0xFFFF replaces it. Statics
            // without text are passed over.
            if (!t.empty() && (text.empty() || GetDlgCtrlID(h) == 0xFFFF)) text = t;
        } else if (_wcsicmp(cls.c_str(), L"Button") == 0 && IsWindowVisible(h)) {
            if (!buttons.empty()) buttons += L",";
            buttons +=
                L"{\"id\":" + std::to_wstring(GetDlgCtrlID(h)) + L",\"text\":" + tool::JsonString(TextOf(h)) + L"}";
        }
    }
    tool::Out(L"{\"hwnd\":" + std::to_wstring(reinterpret_cast<UINT_PTR>(box)) + L",\"caption\":" +
              tool::JsonString(CaptionOf(box)) + L",\"text\":" + tool::JsonString(text) + L",\"buttons\":[" + buttons +
              L"]}\n");
    return 0;
}

// Options may stand anywhere after the command word. Whatever is not recognised, including an
// option whose value is missing, is kept as a plain argument.
bool ParseOptions(int argc, wchar_t** argv, Options& opt) {
    for (int i = 2; i < argc; ++i) {
        std::wstring a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == L"--timeout" && hasValue) {
            opt.timeout = wcstoul(argv[++i], nullptr, 10);
        } else if (a == L"--class" && hasValue) {
            opt.cls = argv[++i];
        } else if (a == L"--caption" && hasValue) {
            opt.caption = argv[++i];
            opt.hasCaption = true;
        } else if (a == L"--json") {
            opt.json = true;
        } else if (a == L"--no-wait") {
            opt.wait = false;
        } else {
            opt.args.push_back(a);
        }
    }
    return true;
}

int Usage() {
    tool::Err(L"usage: winctl find|list|text|click|check|close CAPTION ... | winctl msgbox | winctl answer BUTTON");
    return 2;
}

int Run(const std::wstring& cmd, Options& opt) {
    bool boxCmd = cmd == L"msgbox" || cmd == L"answer";
    if (boxCmd) {
        // Replaces any --class given; the caption stays optional, so without --caption any message
        // box will do.
        opt.cls = L"#32770";
    } else {
        if (opt.args.empty()) return Usage();
        // The first plain argument is the caption and is taken off the list, so args[0] is from
        // here on the control, just as it is the button for answer.
        opt.caption = opt.args.front();
        opt.hasCaption = true;
        opt.args.erase(opt.args.begin());
    }
    HWND top = FindTop(opt);
    if (!top) {
        tool::Err(L"winctl: no window \"" + opt.caption + L"\"");
        return 1;
    }
    if (cmd == L"find") {
        tool::Out(Hex(reinterpret_cast<UINT_PTR>(top)) + L"\n");
        return 0;
    }
    if (cmd == L"list") return CmdList(top, opt);
    if (cmd == L"msgbox") return CmdMsgbox(top);
    if (cmd == L"close") {
        // Posted, not sent: a program that first asks whether to save would hold up a send until
        // that question is answered.
        PostMessageW(top, WM_CLOSE, 0, 0);
        return !opt.wait || WaitGone(top, opt.timeout) ? 0 : 3;
    }
    if (cmd == L"answer") {
        if (opt.args.size() != 1) return Usage();
        int id = ButtonId(top, opt.args[0]);
        if (id == 0) {
            tool::Err(L"winctl: no button \"" + opt.args[0] + L"\"");
            return 1;
        }
        // Imitates the notice a clicked button sends its parent: ID in the low word, BN_CLICKED in
        // the high word, the button's handle in lParam.
        PostMessageW(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(top, id)));
        return !opt.wait || WaitGone(top, opt.timeout) ? 0 : 3;
    }
    if (opt.args.empty()) return Usage();
    HWND ctl = FindControl(top, opt.args[0]);
    if (!ctl) {
        tool::Err(L"winctl: no control \"" + opt.args[0] + L"\"");
        return 1;
    }
    if (cmd == L"text") {
        tool::Out(TextOf(ctl));
        return 0;
    }
    if (cmd == L"click") {
        // Posted so that a click which opens a modal dialog does not keep winctl waiting; exit
        // code 0 means the click was queued, not handled.
        PostMessageW(ctl, BM_CLICK, 0, 0);
        return 0;
    }
    if (cmd == L"check" && opt.args.size() == 2) {
        int want = opt.args[1] == L"on" ? BST_CHECKED : BST_UNCHECKED;
        // A click toggles, so a box already in the wanted state must be left alone.
        if (CheckState(ctl) == want) return 0;
        PostMessageW(ctl, BM_CLICK, 0, 0);
        DWORD start = GetTickCount();
        // The posted click takes effect later, in the other program, so the state is polled until
        // it matches.
        while (CheckState(ctl) != want) {
            if (GetTickCount() - start >= opt.timeout) return 1;
            Sleep(50);
        }
        return 0;
    }
    return Usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    Options opt;
    if (!ParseOptions(argc, argv, opt)) return Usage();
    return Run(argv[1], opt);
}
