// harnessprobe: tiny Windows-side counterpart for the harness's own test.
//
//   harnessprobe open PATH          opens PATH sharing everything; exit 0, or 1
//                                 with "error N" on stdout
//   harnessprobe msgbox CAPTION TEXT  MessageBoxW with OK and Cancel; exit code
//                                 and stdout are the answer (IDOK 1, ...)
//   harnessprobe form CAPTION       a window with a button "Go" (#101), a check
//                                 box "Opt" (#102) and an edit (#103); "Go"
//                                 writes "clicked" into the edit; on close
//                                 exits with 10 * checked + clicked
//   harnessprobe http HOST PORT     sends one fixed request over Winsock and
//                                 prints the raw answer; exit 1 with
//                                 "error N" when it cannot connect
#include "Tool.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cwchar>

namespace {

// Child window IDs: FormProc tells the button by them, and a caller can address the controls as
// #101 to #103.
constexpr int kGo = 101, kOpt = 102, kEdit = 103;
// Set by FormProc on the first click and never reset; it becomes the units digit of the form's
// exit code.
bool g_clicked = false;
// Kept from Form so that FormProc can ask for the tick when the window closes.
HWND g_opt = nullptr;

int Open(const wchar_t* path) {
    tool::File f(CreateFileW(path,
                             GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr,
                             OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    // Taken straight after CreateFileW, before any other call can overwrite the thread's last
    // error; used only when the open failed.
    DWORD err = GetLastError();
    if (f.ok()) return 0;
    tool::Out("error " + std::to_string(err) + "\n");
    return 1;
}

int Msgbox(const wchar_t* caption, const wchar_t* text) {
    int answer = MessageBoxW(nullptr, text, caption, MB_OKCANCEL | MB_ICONINFORMATION);
    tool::Out(std::to_string(answer) + "\n");
    return answer;
}

// Window procedure of the form. It runs inside Form's message loop and hands its result over
// through the quit message.
LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        // WM_COMMAND also carries the edit's notifications, such as the one that SetDlgItemTextW
        // below sets off, so both the ID and the code are checked.
        if (LOWORD(wp) == kGo && HIWORD(wp) == BN_CLICKED) {
            g_clicked = true;
            SetDlgItemTextW(hwnd, kEdit, L"clicked");
        }
        return 0;
    case WM_CLOSE:
        // The exit code is settled here: ticked and clicked gives 11, ticked alone 10, clicked
        // alone 1. The message is not passed on to DefWindowProcW, which would destroy the window;
        // it lives until the process ends.
        PostQuitMessage((SendMessageW(g_opt, BM_GETCHECK, 0, 0) == BST_CHECKED ? 10 : 0) + (g_clicked ? 1 : 0));
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int Form(const wchar_t* caption) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = FormProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    // A system colour stands in for a brush only as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"HarnessProbeForm";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(
        0, wc.lpszClassName, caption, WS_OVERLAPPEDWINDOW, 50, 50, 320, 200, nullptr, nullptr, inst, nullptr);
    // For a WS_CHILD window the menu parameter holds the control ID, hence the cast of id.
    auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
        return CreateWindowExW(0,
                               cls,
                               text,
                               WS_CHILD | WS_VISIBLE | style,
                               x,
                               y,
                               w,
                               h,
                               hwnd,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               inst,
                               nullptr);
    };
    child(L"BUTTON", L"&Go", BS_PUSHBUTTON, 10, 10, 80, 24, kGo);
    g_opt = child(L"BUTTON", L"Opt", BS_AUTOCHECKBOX, 10, 44, 80, 20, kOpt);
    child(L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, 10, 74, 200, 22, kEdit);
    ShowWindow(hwnd, SW_SHOW);
    MSG m;
    // GetMessageW gives 0 for WM_QUIT, which ends the loop with the exit code from PostQuitMessage
    // in m.wParam.
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return static_cast<int>(m.wParam);
}

// Owns one socket and closes it on every way out of Http.
class Socket {
public:
    explicit Socket(SOCKET s) : s_(s) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return s_; }

private:
    SOCKET s_;
};

int Http(const wchar_t* host, const wchar_t* port) {
    WSADATA wsa;
    // Winsock has to be started before any other socket call; a failure here gives 2, apart from
    // the 1 of a refused connection.
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
    std::string h = tool::ToUtf8(host);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(_wtoi(port)));
    // Takes a dotted IPv4 address only; no name is looked up.
    inet_pton(AF_INET, h.c_str(), &addr.sin_addr);
    Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Read before the output is written, since later calls may change the last error.
        int err = WSAGetLastError();
        tool::Out("error " + std::to_string(err) + "\n");
        return 1;
    }
    // Written out by hand so that the bytes reach the server exactly as they stand: lower-case
    // method, mixed-case header names, percent-escaped query. Content-Length has to match the
    // body, 5 for "hello".
    std::string req = "get /probe?q=%E4%B8%AD HTTP/1.1\r\nHost: " + h + ":" + tool::ToUtf8(port) +
                      "\r\nx-lower: a\r\nX-Upper: B\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    send(s.get(), req.data(), static_cast<int>(req.size()), 0);
    std::string answer;
    char buf[4096];
    // Reads until the peer closes (0) or an error (negative); "Connection: close" in the request
    // asks for that close. Each piece is appended by its length, so NUL bytes in the answer
    // survive.
    for (int n; (n = recv(s.get(), buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
    tool::Out(answer);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Without arguments cmd is empty, matches no command and ends in the usage message. Each
    // command also needs its exact argument count.
    std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"open" && argc == 3) return Open(argv[2]);
    if (cmd == L"msgbox" && argc == 4) return Msgbox(argv[2], argv[3]);
    if (cmd == L"form" && argc == 3) return Form(argv[2]);
    if (cmd == L"http" && argc == 4) return Http(argv[2], argv[3]);
    tool::Err(L"usage: harnessprobe open PATH | msgbox CAPTION TEXT | form CAPTION | http HOST PORT");
    return 2;
}
