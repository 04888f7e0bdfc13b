// Shared bits of the harness's Win32 helper programs: UTF-8 output to a
// redirected stdout, UTF-8 <-> UTF-16 at the edges, small RAII handle types.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tool {

// Lone surrogates are written as their WTF-8 form so nothing is lost.
inline std::string ToUtf8(std::wstring_view w) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        unsigned cp = static_cast<unsigned short>(w[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size()) {
            unsigned lo = static_cast<unsigned short>(w[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

inline void Out(std::string_view s) {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}

inline void Out(std::wstring_view w) { Out(ToUtf8(w)); }

inline void Err(std::wstring_view w) {
    std::string s = ToUtf8(w);
    s += "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}

// Appends the backslash escape of a character that every output of the tools
// escapes (backslash and the line and tab controls); false for any other.
inline bool AppendBackslashEscape(std::wstring& out, wchar_t c) {
    switch (c) {
    case L'\\':
        out += L"\\\\";
        return true;
    case L'\n':
        out += L"\\n";
        return true;
    case L'\r':
        out += L"\\r";
        return true;
    case L'\t':
        out += L"\\t";
        return true;
    default:
        return false;
    }
}

inline std::wstring JsonString(std::wstring_view w) {
    std::wstring out = L"\"";
    for (wchar_t c : w) {
        if (c == L'"') {
            out += L"\\\"";
        } else if (AppendBackslashEscape(out, c)) {
            continue;
        } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
            // Surrogates too: JSON keeps a lone one only as an escape.
            wchar_t buf[8];
            wsprintfW(buf, L"\\u%04x", static_cast<unsigned>(static_cast<unsigned short>(c)));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + L"\"";
}

class File {
public:
    explicit File(HANDLE h) : h_(h) {}
    ~File() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

inline bool WriteWholeFile(const std::wstring& path, const void* data, DWORD size) {
    File f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return false;
    DWORD written = 0;
    return WriteFile(f.get(), data, size, &written, nullptr) && written == size;
}

inline bool ReadWholeFile(const std::wstring& path, std::string& out) {
    File f(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.get(), &size) || size.QuadPart > 64 * 1024 * 1024) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return out.empty() ||
           (ReadFile(f.get(), out.data(), static_cast<DWORD>(out.size()), &read, nullptr) && read == out.size());
}

// The clipboard is shared with every other program: wait for it a while.
class Clipboard {
public:
    explicit Clipboard(HWND owner) {
        for (int i = 0; i < 100 && !open_; ++i) {
            open_ = OpenClipboard(owner) != FALSE;
            if (!open_) Sleep(50);
        }
    }
    ~Clipboard() {
        if (open_) CloseClipboard();
    }
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    bool ok() const { return open_; }

private:
    bool open_ = false;
};

}  // namespace tool
