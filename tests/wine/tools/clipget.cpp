// clipget FILE: writes the clipboard's CF_UNICODETEXT to FILE as UTF-16LE
// code units, no BOM, up to the terminating NUL.
// Exit: 0 text written, 1 no text on the clipboard, 2 failure.
#include "Tool.h"

namespace {

class GlobalView {
public:
    explicit GlobalView(HANDLE h) : h_(h), p_(static_cast<const wchar_t*>(GlobalLock(h))) {}
    ~GlobalView() {
        if (p_) GlobalUnlock(h_);
    }
    GlobalView(const GlobalView&) = delete;
    GlobalView& operator=(const GlobalView&) = delete;
    const wchar_t* get() const { return p_; }

private:
    HANDLE h_;
    const wchar_t* p_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        tool::Err(L"usage: clipget FILE");
        return 2;
    }
    tool::Clipboard clip(nullptr);
    if (!clip.ok()) {
        tool::Err(L"clipget: cannot open the clipboard");
        return 2;
    }
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return 1;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return 1;
    GlobalView view(data);
    if (!view.get()) {
        tool::Err(L"clipget: cannot lock the clipboard data");
        return 2;
    }
    size_t cap = GlobalSize(data) / sizeof(wchar_t);
    size_t len = 0;
    while (len < cap && view.get()[len] != L'\0') ++len;
    if (!tool::WriteWholeFile(argv[1], view.get(), static_cast<DWORD>(len * sizeof(wchar_t)))) {
        tool::Err(L"clipget: cannot write the output file");
        return 2;
    }
    return 0;
}
