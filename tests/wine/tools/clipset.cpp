// clipset FILE: puts FILE's UTF-16LE content (no BOM, any 16-bit sequence)
// on the clipboard as CF_UNICODETEXT.  clipset --empty: empties it.
// Exit: 0 done, 2 failure.
#include "Tool.h"

namespace {

// SetClipboardData fails while the clipboard has no owner window.
class OwnerWindow {
public:
    OwnerWindow()
        : hwnd_(CreateWindowExW(0, L"STATIC", L"clipset", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr)) {}
    ~OwnerWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

// Builds the block that the clipboard will take over. It has to be GMEM_MOVEABLE, and it is one
// wchar_t longer than the bytes, so a 6-byte file gets 8. The caller owns the result; on null
// nothing stays allocated.
HGLOBAL CopyToGlobal(const std::string& bytes) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + sizeof(wchar_t));
    if (!mem) return nullptr;
    auto* p = static_cast<char*>(GlobalLock(mem));
    if (!p) {
        GlobalFree(mem);
        return nullptr;
    }
    memcpy(p, bytes.data(), bytes.size());
    // Two zero bytes make the one UTF-16 NUL that ends CF_UNICODETEXT; FILE need not bring its
    // own.
    p[bytes.size()] = 0;
    p[bytes.size() + 1] = 0;
    GlobalUnlock(mem);
    return mem;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        tool::Err(L"usage: clipset FILE | clipset --empty");
        return 2;
    }
    std::wstring arg = argv[1];
    bool empty = arg == L"--empty";
    std::string bytes;
    // The file is read before the clipboard is opened, so an unreadable one leaves the old content
    // in place.
    if (!empty && (!tool::ReadWholeFile(arg, bytes) || bytes.size() % 2 != 0)) {
        tool::Err(L"clipset: cannot read the file, or its length is odd");
        return 2;
    }
    // Declared before clip and so destroyed after it: the clipboard is closed while its owner
    // window still exists.
    OwnerWindow owner;
    tool::Clipboard clip(owner.get());
    if (!clip.ok() || !EmptyClipboard()) {
        tool::Err(L"clipset: cannot open the clipboard");
        return 2;
    }
    if (empty) return 0;
    HGLOBAL mem = CopyToGlobal(bytes);
    if (!mem) return 2;
    // Once this succeeds the system owns mem; only a refused block is still ours to free.
    if (!SetClipboardData(CF_UNICODETEXT, mem)) {
        GlobalFree(mem);
        tool::Err(L"clipset: SetClipboardData failed");
        return 2;
    }
    return 0;
}
