#include "base/Registry.h"

#include "base/Error.h"

namespace varn {

// A registry that only reads (the native build's, most fakes) refuses writes.
void IRegistry::WriteString(RegRoot, std::u16string_view path, RegView, std::u16string_view name, std::u16string_view) {
    throw Error(u"无法写入注册表值 " + std::u16string(path) + u"\\" + std::u16string(name));
}

bool IRegistry::DeleteValue(RegRoot, std::u16string_view, RegView, std::u16string_view) { return false; }

bool IRegistry::DeleteKeyIfEmpty(RegRoot, std::u16string_view, RegView) { return false; }

}  // namespace varn
