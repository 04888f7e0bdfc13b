/*
 * Resolves a folder number in two shell steps, number to item list and item list to path; ItemList
 * frees the list on each way out.
 */
#include <windows.h>
#include <shlobj.h>

#include "base/Owner.h"
#include "base/ShellFolder.h"
#include "base/Str.h"

namespace varn {
namespace {

void FreeItemList(PIDLIST_ABSOLUTE pidl) noexcept { CoTaskMemFree(pidl); }
using ItemList = Owner<PIDLIST_ABSOLUTE, &FreeItemList>;

}  // namespace

std::u16string GetSpecialFolderPath(int csidl) {
    ItemList items;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, items.out())) || !items.get()) return {};
    wchar_t path[MAX_PATH + 1] = {};
    // Fails for virtual folders, which have no file-system path.
    if (!SHGetPathFromIDListW(items.get(), path)) return {};
    return FromWide(path);
}

}  // namespace varn
