/*
 * Answers folder lookups from environment variables, decoded leniently so that a malformed byte
 * becomes U+FFFD and does not throw. An unset variable and an empty one count alike.
 */
#include <cstdlib>

#include "base/ShellFolder.h"
#include "base/Str.h"

namespace varn {
namespace {

std::u16string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? Utf8ToUtf16Lenient(value) : std::u16string();
}

}  // namespace

std::u16string GetSpecialFolderPath(int csidl) {
    if (csidl != kCsidlAppData) return {};
    if (std::u16string appData = Env("APPDATA"); !appData.empty()) return appData;
    const std::u16string home = Env("HOME");
    return home.empty() ? std::u16string() : home + u"/.local/share";
}

}  // namespace varn
