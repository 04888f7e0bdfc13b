/*
 * Converts between code page 936 and UTF-16 with two system calls per direction: the first, given
 * no output buffer, returns the length, and the second fills a string of exactly that length.
 * Empty input returns early, because the system calls reject a length of zero.
 */
#include <windows.h>

#include "base/Gbk.h"

namespace varn {

std::u16string GbkToUtf16(std::string_view gbk) {
    if (gbk.empty()) return {};
    const int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), out.data(), n);
    return std::u16string(out.begin(), out.end());
}

std::string Utf16ToGbk(std::u16string_view text) {
    if (text.empty()) return {};
    const std::wstring w(text.begin(), text.end());
    const int n = WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace varn
