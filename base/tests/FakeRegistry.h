/*
 * Backs IRegistry with one map from root, view and upper-cased path to a key, so lookups ignore
 * the case of ASCII letters while subkey lists keep the spelling first added. Tests fill it
 * through Add, SetString and SetDword, and the code under test reaches the same keys through the
 * IRegistry calls. What Open returns refers straight into the map: it sees later writes, but must
 * not be used once its key is deleted or the registry is gone.
 */
#pragma once
// In-memory registry for native tests: keys per root and view, subkeys
// listed in insertion order, values typed like the real thing.
#include <map>
#include <tuple>

#include "base/Registry.h"
#include "base/Str.h"

namespace varn {

class FakeRegistry final : public IRegistry {
public:
    struct Key {
        std::vector<std::u16string> subkeys;
        std::map<std::u16string, RegValue> values;
        // False makes Open return null for a key that is there, while Exists still reports it.
        bool openable = true;
    };

    // Creates the key and its parents (parents list it as a subkey).
    Key& Add(RegRoot root, RegView view, std::u16string_view path) {
        const std::u16string p(path);
        const auto slash = p.rfind(u'\\');
        if (slash != std::u16string::npos) {
            // Recurses towards the front of the path: adding A\B\C first adds A\B, which adds A.
            // Each parent then lists its leaf once, however often it is added.
            Key& parent = Add(root, view, p.substr(0, slash));
            const std::u16string leaf = p.substr(slash + 1);
            bool listed = false;
            for (auto& s : parent.subkeys) listed |= AsciiUpper(s) == AsciiUpper(leaf);
            if (!listed) parent.subkeys.push_back(leaf);
        }
        return keys_[{root, view, AsciiUpper(p)}];  // std::map references stay valid
    }
    void SetString(RegRoot root, RegView view, std::u16string_view path, std::u16string_view name,
                   std::u16string_view text, RegType type = RegType::String) {
        Add(root, view, path).values[AsciiUpper(name)] = RegValue{type, std::u16string(text), 0};
    }
    void SetDword(RegRoot root, RegView view, std::u16string_view path, std::u16string_view name, uint32_t n) {
        Add(root, view, path).values[AsciiUpper(name)] = RegValue{RegType::Dword, {}, n};
    }

    std::vector<std::tuple<RegRoot, std::u16string, RegView>> opened;  // every Open call

    std::unique_ptr<IRegKey> Open(RegRoot root, std::u16string_view path, RegView view) override {
        // Recorded before the lookup and with the caller's own spelling, so an open that fails is
        // listed too.
        opened.emplace_back(root, std::u16string(path), view);
        auto it = keys_.find({root, view, AsciiUpper(path)});
        if (it == keys_.end() || !it->second.openable) return nullptr;
        return std::make_unique<OpenKey>(it->second);
    }

    // Writes land in the same keys a test sets up, so a test reads back
    // what the code under test wrote.
    void WriteString(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name,
                     std::u16string_view text) override {
        // Only an exception from the base version keeps the text from being stored by the next
        // statement.
        if (refuseWrites) IRegistry::WriteString(root, path, view, name, text);
        SetString(root, view, path, name, text);
    }
    bool DeleteValue(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name) override {
        auto it = keys_.find({root, view, AsciiUpper(path)});
        // erase returns how many values went, so a missing key and a missing value both give
        // false.
        return it != keys_.end() && it->second.values.erase(AsciiUpper(name)) == 1;
    }
    bool DeleteKeyIfEmpty(RegRoot root, std::u16string_view path, RegView view) override {
        auto it = keys_.find({root, view, AsciiUpper(path)});
        if (it == keys_.end() || !it->second.values.empty() || !it->second.subkeys.empty()) return false;
        keys_.erase(it);
        const std::u16string p(path);
        const auto slash = p.rfind(u'\\');
        if (slash != std::u16string::npos) {
            // The parent must stop listing the leaf, or it would never count as empty and could
            // not be deleted in its turn. The parent itself stays, even when this was its last
            // subkey.
            auto parent = keys_.find({root, view, AsciiUpper(p.substr(0, slash))});
            if (parent != keys_.end())
                std::erase_if(parent->second.subkeys, [&](const std::u16string& s) {
                    return AsciiUpper(s) == AsciiUpper(p.substr(slash + 1));
                });
        }
        return true;
    }
    bool Exists(RegRoot root, RegView view, std::u16string_view path) const {
        return keys_.count({root, view, AsciiUpper(path)}) == 1;
    }
    bool refuseWrites = false;  // WriteString fails as a registry without rights does

private:
    struct OpenKey final : IRegKey {
        explicit OpenKey(Key& k) : key(k) {}
        std::vector<std::u16string> SubKeyNames() override { return key.subkeys; }
        std::optional<RegValue> Read(std::u16string_view name) override {
            auto it = key.values.find(AsciiUpper(name));
            if (it == key.values.end()) return std::nullopt;
            return it->second;
        }
        Key& key;
    };
    std::map<std::tuple<RegRoot, RegView, std::u16string>, Key> keys_;
};

}  // namespace varn
