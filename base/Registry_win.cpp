/*
 * Implements the registry interface on the Win32 calls. The open methods wrap a key in a
 * WinRegKey, which closes it when destroyed, while writing and deleting open a short-lived key of
 * their own with narrower rights. Text crosses the border through ToWide and FromWide, and the
 * flag of the requested view goes into each open, create and key deletion. Failure shows as a
 * null, empty or false result, except in WriteString, which throws.
 */
#include <windows.h>

#include <algorithm>

#include "base/Owner.h"
#include "base/Registry.h"
#include "base/Error.h"
#include "base/Str.h"
#include "base/SystemMessage_win.h"

namespace varn {
namespace {

void CloseKey(HKEY h) noexcept { RegCloseKey(h); }
using KeyHandle = Owner<HKEY, &CloseKey>;

class WinRegKey final : public IRegKey {
public:
    explicit WinRegKey(HKEY h) : key_(h) {}

    std::vector<std::u16string> SubKeyNames() override {
        std::vector<std::u16string> names;
        // A key name has at most 255 characters, so this leaves room for the terminator.
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            // The call replaces the buffer size in len with the name's length, so len must be set
            // anew each round.
            DWORD len = ARRAYSIZE(name);
            const LONG rc = RegEnumKeyExW(key_.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
            // The end of the list and a real failure both stop here, and the names gathered so far
            // are returned.
            if (rc != ERROR_SUCCESS) break;
            names.push_back(FromWide(std::wstring_view(name, len)));
        }
        return names;
    }

    std::optional<RegValue> Read(std::u16string_view name) override {
        const std::wstring wname = ToWide(name);
        DWORD type = 0;
        DWORD size = 0;
        // This query asks only for type and size, the next one fetches the data. A value that
        // grows in between makes the second query fail and reads as missing.
        LONG rc = RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return std::nullopt;
        std::string data(size, '\0');
        rc = RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // size now holds the bytes really delivered, fewer than before if the value shrank.
        data.resize(size);
        RegValue v;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            v.type = type == REG_SZ ? RegType::String : RegType::ExpandString;
            // Stored strings are plain bytes and need not end in a zero. "AB" with its terminator
            // is 6 bytes, so 3 units, cut to 2 below; an odd last byte is dropped.
            std::u16string text(data.size() / 2, u'\0');
            std::copy_n(data.data(), text.size() * 2, reinterpret_cast<char*>(text.data()));
            const auto zero = text.find(u'\0');
            if (zero != std::u16string::npos) text.resize(zero);
            v.text = std::move(text);
        } else if (type == REG_DWORD && data.size() == 4) {
            v.type = RegType::Dword;
            std::copy_n(data.data(), 4, reinterpret_cast<char*>(&v.number));
        }
        // Other types, and a REG_DWORD that is not 4 bytes long, come back as RegType::Other
        // without data, so the caller still learns that the value exists.
        return v;
    }

private:
    KeyHandle key_;
};

HKEY Base(RegRoot root) { return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
REGSAM ViewFlag(RegView view) { return view == RegView::View64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

class WinRegistry final : public IRegistry {
public:
    std::unique_ptr<IRegKey> Open(RegRoot root, std::u16string_view path, RegView view) override {
        return OpenWith(root, path, KEY_ALL_ACCESS | ViewFlag(view));
    }

    std::unique_ptr<IRegKey> OpenToRead(RegRoot root, std::u16string_view path, RegView view) override {
        return OpenWith(root, path, KEY_READ | ViewFlag(view));
    }

    void WriteString(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name,
                     std::u16string_view text) override {
        HKEY h = nullptr;
        LONG rc = RegCreateKeyExW(Base(root),
                                  ToWide(path).c_str(),
                                  0,
                                  nullptr,
                                  REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE | ViewFlag(view),
                                  nullptr,
                                  &h,
                                  nullptr);
        if (rc == ERROR_SUCCESS) {
            const KeyHandle key(h);
            const std::wstring data = ToWide(text);
            // The size is in bytes and has to include the terminator: "ab" gives (2 + 1) * 2 = 6.
            rc = RegSetValueExW(key.get(),
                                ToWide(name).c_str(),
                                0,
                                REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        }
        // rc holds the failure of the create or of the set, so both end in the same message.
        if (rc != ERROR_SUCCESS)
            throw Error(u"无法写入注册表值 " + std::u16string(path) + u"\\" + std::u16string(name) + u"：" +
                        SystemMessageText(static_cast<DWORD>(rc)));
    }

    bool DeleteValue(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name) override {
        HKEY h = nullptr;
        if (RegOpenKeyExW(Base(root), ToWide(path).c_str(), 0, KEY_SET_VALUE | ViewFlag(view), &h) != ERROR_SUCCESS)
            return false;
        const KeyHandle key(h);
        return RegDeleteValueW(key.get(), ToWide(name).c_str()) == ERROR_SUCCESS;
    }

    bool DeleteKeyIfEmpty(RegRoot root, std::u16string_view path, RegView view) override {
        HKEY h = nullptr;
        if (RegOpenKeyExW(Base(root), ToWide(path).c_str(), 0, KEY_READ | ViewFlag(view), &h) != ERROR_SUCCESS)
            return false;
        DWORD subkeys = 0, values = 0;
        {
            // The inner scope closes this handle before the delete below; Windows removes a
            // deleted key only once its last handle is closed.
            const KeyHandle key(h);
            if (RegQueryInfoKeyW(key.get(),
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 &subkeys,
                                 nullptr,
                                 nullptr,
                                 &values,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr) != ERROR_SUCCESS)
                return false;
        }
        // RegDeleteKeyExW refuses a key with subkeys but not one with values, so the values have
        // to be checked here.
        if (subkeys != 0 || values != 0) return false;
        return RegDeleteKeyExW(Base(root), ToWide(path).c_str(), ViewFlag(view), 0) == ERROR_SUCCESS;
    }

private:
    // A missing key and a refused access both give nullptr; the caller cannot tell them apart.
    static std::unique_ptr<IRegKey> OpenWith(RegRoot root, std::u16string_view path, REGSAM access) {
        HKEY h = nullptr;
        const LONG rc = RegOpenKeyExW(Base(root), ToWide(path).c_str(), 0, access, &h);
        if (rc != ERROR_SUCCESS) return nullptr;
        return std::make_unique<WinRegKey>(h);
    }
};

}  // namespace

std::unique_ptr<IRegistry> MakeSystemRegistry() { return std::make_unique<WinRegistry>(); }

}  // namespace varn
