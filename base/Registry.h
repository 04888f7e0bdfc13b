#pragma once
// The registry as the core sees it. Registry_win.cpp is the real one;
// FakeRegistry.h stands in for it in native tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

enum class RegRoot { CurrentUser, LocalMachine };

inline constexpr uint32_t kKeyWow64_64 = 0x0100;
inline constexpr uint32_t kKeyWow64_32 = 0x0200;
inline constexpr uint32_t kAccess64 = 0xF013F;  // KEY_ALL_ACCESS | KEY_WOW64_64KEY
inline constexpr uint32_t kAccess32 = 0xF023F;  // KEY_ALL_ACCESS | KEY_WOW64_32KEY

enum class RegType { String, ExpandString, Dword, Other };

struct RegValue {
    RegType type = RegType::Other;
    std::u16string text;    // String/ExpandString: unexpanded, cut at the first zero unit
    uint32_t number = 0;    // Dword
};

class IRegKey {
public:
    virtual ~IRegKey() = default;
    // All subkey names, in the order the registry lists them.
    virtual std::vector<std::u16string> SubKeyNames() = 0;
    // nullopt when the value does not exist.
    virtual std::optional<RegValue> Read(std::u16string_view name) = 0;
};

class IRegistry {
public:
    virtual ~IRegistry() = default;
    // Opens an existing key (never creates one); nullptr when it cannot be
    // opened. The key is closed when the returned object is destroyed.
    virtual std::unique_ptr<IRegKey> Open(RegRoot root, std::u16string_view path, uint32_t access) = 0;
};

// The real registry on Windows; on other systems a registry that has no keys.
std::unique_ptr<IRegistry> MakeSystemRegistry();

}  // namespace varn
