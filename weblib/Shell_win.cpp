/*
 * Looks up a special folder in two steps, from CSIDL number to item list and from item list to
 * path, giving an empty text if either fails.
 */
#include <windows.h>
#include <shlobj.h>

#include "base/Str.h"
#include "weblib/Shell.h"

namespace varn::weblib {
namespace {

// The shell allocates the list and the caller must free it; the destructor does so on every return
// path. Copying is off because two owners would free it twice.
class ItemList {
public:
    ItemList() = default;
    ~ItemList() {
        if (pidl_) CoTaskMemFree(pidl_);
    }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    PIDLIST_ABSOLUTE* out() { return &pidl_; }
    PCIDLIST_ABSOLUTE get() const { return pidl_; }

private:
    PIDLIST_ABSOLUTE pidl_ = nullptr;
};

}  // namespace

std::u16string GetSpecialFolderPath(int csidl) {
    ItemList items;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, items.out())) || !items.get()) return {};
    wchar_t path[MAX_PATH + 1] = {};
    if (!SHGetPathFromIDListW(items.get(), path)) return {};
    return FromWide(path);
}

}  // namespace varn::weblib
