#pragma once
// Entry points that only newer Windows versions export, found at run time so
// that the programs still start where they are missing.
#include <windows.h>

namespace varn {

// The export `name` of `module` as a function pointer of type Fn; null when
// the module or the export is missing.
template <typename Fn>
Fn LookUp(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace varn
