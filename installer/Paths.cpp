/*
 * Walks Windows path strings from the top down, asking the file system about one growing prefix
 * after another. The two reparse-point questions answer true when a path cannot be judged, and
 * PathInsideRoot then answers with an empty string. RemoveLinksBelow deletes the links it meets
 * instead of reporting them.
 */
#include "installer/Paths.h"

#include "base/Error.h"
#include "base/Str.h"

namespace varn::installer {

// For "\\server\share\x" the separators found are at 8 and 14, so the result is 15. Without the
// "\" after the share the result is 0.
size_t VolumePrefixLength(const std::u16string& full) {
    if (full.size() >= 3 && full[1] == u':' && full[2] == u'\\') return 3;
    if (full.size() > 2 && full[0] == u'\\' && full[1] == u'\\') {
        const size_t server = full.find(u'\\', 2);
        if (server == std::u16string::npos) return 0;
        const size_t share = full.find(u'\\', server + 1);
        return share == std::u16string::npos ? 0 : share + 1;
    }
    return 0;
}

bool ReparsePointOnWay(IFileSystem& files, const std::u16string& full) {
    const size_t start = VolumePrefixLength(full);
    if (start == 0) return true;  // not a path we can walk: treat as unsafe
    // Running up to size() inclusive tests the last component too: "C:\a\b" asks about "C:\a" at i
    // = 4 and "C:\a\b" at i = 6.
    for (size_t i = start; i <= full.size(); ++i) {
        if (i != full.size() && full[i] != u'\\') continue;
        if (i > start && full[i - 1] != u'\\' && files.IsReparsePoint(full.substr(0, i))) return true;
    }
    return false;
}

bool ReparsePointBelow(IFileSystem& files, const std::u16string& hostRoot, const std::u16string& destination) {
    // Compared in full form, so that ".." cannot step out of the root.
    std::u16string root = hostRoot.empty() ? hostRoot : files.FullPath(hostRoot);
    const std::u16string path = files.FullPath(destination);
    if (root.empty() || path.empty()) return true;
    // The closing "\" keeps a sibling out: root "C:\App" must not match "C:\Apple\x".
    if (root.back() != u'\\') root += u'\\';
    if (path.size() < root.size() || AsciiUpper(std::u16string_view(path).substr(0, root.size())) != AsciiUpper(root))
        return true;
    for (size_t i = root.size(); i <= path.size(); ++i) {
        if (i != path.size() && path[i] != u'\\') continue;
        if (i > 0 && path[i - 1] != u'\\' && files.IsReparsePoint(path.substr(0, i))) return true;
    }
    return false;
}

void RemoveLinksBelow(IFileSystem& files, const std::u16string& base, const std::u16string& path) {
    for (size_t i = base.size(); i <= path.size(); ++i) {
        if (i != path.size() && path[i] != u'\\') continue;
        if (i == 0 || path[i - 1] == u'\\') continue;
        const std::u16string part = path.substr(0, i);
        if (!files.IsReparsePoint(part)) continue;
        // Asks again after the removal, so a link still standing raises the error even when
        // RemoveTree reported success.
        if (!files.RemoveTree(part) || files.IsReparsePoint(part)) throw Error(u"无法删除链接：" + part);
    }
}

std::u16string PathInsideRoot(IFileSystem& files, const std::u16string& path, const std::u16string& root) {
    if (root.empty() || path.empty()) return {};
    std::u16string fullRoot = files.FullPath(root);
    const std::u16string full = files.FullPath(path);
    if (fullRoot.empty() || full.empty()) return {};
    if (fullRoot.back() != u'\\') fullRoot += u'\\';
    // Equal length could only be the root itself, which does not count as inside.
    if (full.size() <= fullRoot.size()) return {};
    if (AsciiUpper(std::u16string_view(full).substr(0, fullRoot.size())) != AsciiUpper(fullRoot)) return {};
    if (ReparsePointOnWay(files, full)) return {};
    return full;
}

}  // namespace varn::installer
