#pragma once
// Where a Windows path really points, seen independently of the code under
// test: the invariants of the installer targets are stated with it.
#include <string>
#include <vector>

namespace varn::fuzz {

inline std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
}

// The path as Windows would open it, upper-cased: separators unified,
// trailing dots and blanks of each segment dropped, "." and ".." resolved.
// Empty when ".." climbs above the drive.
inline std::u16string WindowsView(const std::u16string& path) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find_first_of(u"\\/", start);
        if (stop == std::u16string::npos) stop = path.size();
        std::u16string segment = path.substr(start, stop - start);
        start = stop + 1;
        // Stricter than Windows: any segment of only dots and blanks with
        // two dots in it climbs.
        if (segment.find_first_not_of(u". ") == std::u16string::npos && segment.find(u"..") != std::u16string::npos) {
            if (parts.size() <= 1) return {};
            parts.pop_back();
            continue;
        }
        while (!segment.empty() && (segment.back() == u'.' || segment.back() == u' ')) segment.pop_back();
        if (!segment.empty()) parts.push_back(Upper(segment));
    }
    std::u16string out;
    for (const auto& part : parts) out += (out.empty() ? u"" : u"\\") + part;
    return out;
}

// Windows compares paths without regard to letter case.
inline bool SameFile(const std::u16string& a, const std::u16string& b) {
    const std::u16string view = WindowsView(a);
    return !view.empty() && view == WindowsView(b);
}

inline bool Inside(const std::u16string& path, const std::u16string& folder) {
    const std::u16string p = WindowsView(path), f = WindowsView(folder);
    return !p.empty() && !f.empty() && (p == f || p.compare(0, f.size() + 1, f + u"\\") == 0);
}

}  // namespace varn::fuzz
