#pragma once
// The registry as the core sees it. Registry_win.cpp is the real one;
// tests/FakeRegistry.h stands in for it in native tests.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

enum class RegRoot { CurrentUser, LocalMachine };

// Which of the two registry views of 64-bit Windows a key is opened in,
// whatever the bitness of the program asking.
enum class RegView { View64, View32 };

enum class RegType { String, ExpandString, Dword, Other };

struct RegValue {
    RegType type = RegType::Other;
    std::u16string text;  // String/ExpandString: unexpanded, cut at the first zero unit
    uint32_t number = 0;  // Dword
};

class IRegKey {
public:
    virtual ~IRegKey() = default;
    // All subkey names, in the order the registry lists them.
    virtual std::vector<std::u16string> SubKeyNames() = 0;
    // nullopt when the value does not exist.
    virtual std::optional<RegValue> Read(std::u16string_view name) = 0;
};

// Error rule: a read tells a missing key or value by its result (nullptr,
// nullopt). Writing a value throws varn::Error: a setting that was not
// written must stop the command. Deleting a value reports as a
// [[nodiscard]] bool whether it went, for the caller to decide on; deleting
// an empty key is a tidy-up whose result only says what happened.
class IRegistry {
public:
    virtual ~IRegistry() = default;
    // Opens an existing key (never creates one) with full access in the
    // given view; nullptr when it cannot be opened. The key is closed when
    // the returned object is destroyed.
    virtual std::unique_ptr<IRegKey> Open(RegRoot root, std::u16string_view path, RegView view) = 0;
    // Opens an existing key for reading only: a program without
    // administrator rights can read HKEY_LOCAL_MACHINE, not open it fully.
    virtual std::unique_ptr<IRegKey> OpenToRead(RegRoot root, std::u16string_view path, RegView view) {
        return Open(root, path, view);
    }

    // Writes a REG_SZ value, creating the key and its missing parents.
    // Throws varn::Error with the system's text when that fails.
    virtual void WriteString(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name,
                             std::u16string_view text);
    // Deletes one value; true when it was there and is gone.
    [[nodiscard]] virtual bool DeleteValue(RegRoot root, std::u16string_view path, RegView view,
                                           std::u16string_view name);
    // Deletes the key when it holds neither values nor subkeys; true when
    // it was deleted. A key that holds something stays, as asked.
    virtual bool DeleteKeyIfEmpty(RegRoot root, std::u16string_view path, RegView view);
};

// The real registry on Windows; on other systems a registry that has no keys.
std::unique_ptr<IRegistry> MakeSystemRegistry();

}  // namespace varn
