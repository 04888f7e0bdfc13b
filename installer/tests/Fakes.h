#pragma once
// In-memory stand-ins for Platform.h. The file system resolves junctions the
// way Windows does, so tests can show where a write or delete really lands.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/Str.h"
#include "installer/Main.h"
#include "installer/Platform.h"
#include "installer/Utils.h"

namespace varn::installer::testing {

class FakeFileSystem final : public IFileSystem {
public:
    struct Node {
        std::u16string path;  // as created
        bool folder = false;
        std::string data;
        std::u16string linkTo;   // non-empty: a junction or symbolic link
        bool locked = false;     // cannot be deleted, replaced or read
        bool readOnly = false;   // cannot be replaced
        bool adminOnly = false;  // made by MakeAdminOnlyFolder
    };

    FakeFileSystem() {
        nodes_[u"C:"] = Node{u"C:", true, {}, {}, false, false};
        AddFolder(TempFolder());
    }

    // Test set-up: creates parents as needed.
    Node& AddFolder(const std::u16string& path) {
        const std::u16string n = Norm(path);
        if (auto* node = Find(n)) return *node;
        AddParents(n);
        return nodes_[Key(n)] = Node{n, true, {}, {}, false, false};
    }
    Node& AddFile(const std::u16string& path, std::string data = "x") {
        const std::u16string n = Norm(path);
        AddParents(n);
        return nodes_[Key(n)] = Node{n, false, std::move(data), {}, false, false};
    }
    Node& AddLink(const std::u16string& path, const std::u16string& target, bool folder = true) {
        const std::u16string n = Norm(path);
        AddParents(n);
        return nodes_[Key(n)] = Node{n, folder, {}, Norm(target), false, false};
    }
    // Where a path really leads, following every link on the way.
    Node* At(const std::u16string& path) { return Find(Resolve(path, true)); }
    bool Exists(const std::u16string& path) { return At(path) != nullptr; }
    std::string Data(const std::u16string& path) {
        Node* n = At(path);
        return n ? n->data : "<missing>";
    }
    // Copies and writes to this path fail.
    void FailCopyTo(const std::u16string& path) { failCopyTo_.insert(Key(Norm(path))); }
    bool noFileSecurity = false;          // MakeAdminOnlyFolder makes a plain folder
    std::vector<std::u16string> removed;  // every RemoveFile that worked

    std::u16string TempFolder() override { return u"C:\\Temp\\"; }
    bool IsFile(const std::u16string& path) override {
        Node* n = Find(Resolve(path, false));
        return n && !n->folder;
    }
    bool IsFolder(const std::u16string& path) override {
        Node* n = Find(Resolve(path, false));
        return n && n->folder;
    }
    bool IsReparsePoint(const std::u16string& path) override {
        Node* n = Find(Resolve(path, false));
        return n && !n->linkTo.empty();
    }
    bool MakeFolder(const std::u16string& path) override {
        const std::u16string r = Resolve(path, true);
        if (Find(r) || !ParentIsFolder(r)) return false;
        nodes_[Key(r)] = Node{r, true, {}, {}, false, false};
        return true;
    }
    bool MakeAdminOnlyFolder(const std::u16string& path) override {
        const std::u16string r = Resolve(path, true);
        if (!Find(r) && !MakeFolder(r)) return false;
        Node* n = Find(r);
        if (!n->folder || noFileSecurity) return false;
        n->adminOnly = true;
        return true;
    }
    bool MakeFolders(const std::u16string& path) override {
        const std::u16string r = Resolve(path, true);
        if (Node* n = Find(r)) return n->folder;
        const size_t cut = r.rfind(u'\\');
        if (cut == std::u16string::npos || !MakeFolders(r.substr(0, cut))) return false;
        return MakeFolder(r);
    }
    bool CopyReplacing(const std::u16string& from, const std::u16string& to) override {
        Node* src = At(from);
        if (!src || src->folder || src->locked || failCopyTo_.count(Key(Norm(to)))) return false;
        RemoveLinkAt(to);
        const std::u16string r = Resolve(to, true);
        Node* dst = Find(r);
        if (dst && (dst->folder || dst->locked || dst->readOnly)) return false;
        if (!ParentIsFolder(r)) return false;
        const std::string data = src->data;
        nodes_[Key(r)] = Node{r, false, data, {}, false, false};
        return true;
    }
    bool RemoveFile(const std::u16string& path) override {
        const std::u16string r = Resolve(path, false);
        Node* n = Find(r);
        if (!n || (n->folder && n->linkTo.empty()) || n->locked || n->readOnly) return false;
        nodes_.erase(Key(r));
        removed.push_back(r);
        return true;
    }
    bool RemoveTree(const std::u16string& path) override {
        const std::u16string r = Resolve(path, false);
        Node* n = Find(r);
        if (!n) return true;
        if (!n->linkTo.empty() || !n->folder) {
            if (n->locked) return false;
            nodes_.erase(Key(r));
            return true;
        }
        // Entries below are stored at their own paths; a link's target lies
        // elsewhere and is not reached by the prefix.
        const std::u16string prefix = Key(r) + u"\\";
        bool left = false;
        for (auto it = nodes_.begin(); it != nodes_.end();) {
            if (it->first.starts_with(prefix) && !it->second.locked) {
                it = nodes_.erase(it);
            } else {
                left |= it->first.starts_with(prefix);
                ++it;
            }
        }
        if (!left) nodes_.erase(Key(r));
        return !left;
    }
    void WriteBytes(const std::u16string& path, std::string_view bytes) override {
        RemoveLinkAt(path);
        const std::u16string r = Resolve(path, true);
        Node* n = Find(r);
        if ((n && (n->folder || n->locked || n->readOnly)) || !ParentIsFolder(r) || failCopyTo_.count(Key(Norm(path))))
            throw Error(u"无法写入文件：" + path);
        nodes_[Key(r)] = Node{r, false, std::string(bytes), {}, false, false};
    }
    std::optional<std::string> ReadBytes(const std::u16string& path) override {
        Node* n = At(path);
        if (!n) return std::nullopt;
        if (n->folder || n->locked) throw Error(u"无法读取文件：" + path);
        return n->data;
    }
    void MoveReplacing(const std::u16string& from, const std::u16string& to) override {
        const std::u16string rf = Resolve(from, false), rt = Resolve(to, false);
        Node* src = Find(rf);
        Node* dst = Find(rt);
        if (!src || (dst && (dst->folder || dst->locked || dst->readOnly))) throw Error(u"无法保存文件：" + to);
        Node moved = *src;
        moved.path = rt;
        nodes_.erase(Key(rf));
        nodes_[Key(rt)] = moved;
    }
    std::u16string FullPath(const std::u16string& path) override {
        const std::u16string n = Norm(path);
        return !path.empty() && path.back() == u'\\' ? n + u"\\" : n;
    }

    // "." and ".." resolved, "/" as "\", relative paths below C:\Cwd; no
    // trailing "\".
    static std::u16string Norm(std::u16string path) {
        for (auto& c : path)
            if (c == u'/') c = u'\\';
        if (path.size() < 2 || path[1] != u':') path = u"C:\\Cwd\\" + path;
        std::vector<std::u16string> parts;
        size_t start = 3;
        while (start <= path.size()) {
            size_t stop = path.find(u'\\', start);
            if (stop == std::u16string::npos) stop = path.size();
            const std::u16string part = path.substr(start, stop - start);
            if (part == u"..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != u".") {
                parts.push_back(part);
            }
            start = stop + 1;
        }
        std::u16string out = path.substr(0, 2);
        for (const auto& p : parts) out += u"\\" + p;
        return out;
    }

private:
    static std::u16string Key(const std::u16string& norm) { return AsciiUpper(norm); }
    Node* Find(const std::u16string& resolved) {
        auto it = nodes_.find(Key(resolved));
        return it == nodes_.end() ? nullptr : &it->second;
    }
    // Follows links on the way; the last component too when `followLast`.
    std::u16string Resolve(const std::u16string& path, bool followLast) {
        std::u16string cur;
        std::u16string rest = Norm(path);
        for (int steps = 0; steps < 1000; ++steps) {
            const size_t stop = rest.find(u'\\', cur.size() + 1);
            cur = rest.substr(0, stop);
            const bool last = stop == std::u16string::npos;
            Node* n = Find(cur);
            if (n && !n->linkTo.empty() && (!last || followLast)) {
                rest = n->linkTo + (last ? u"" : rest.substr(stop));
                cur.clear();
                continue;
            }
            if (last) return cur;
        }
        return rest;
    }
    bool ParentIsFolder(const std::u16string& resolved) {
        const size_t cut = resolved.rfind(u'\\');
        if (cut == std::u16string::npos) return false;
        Node* p = At(resolved.substr(0, cut));
        return p && p->folder;
    }
    void AddParents(const std::u16string& norm) {
        const size_t cut = norm.rfind(u'\\');
        if (cut != std::u16string::npos && cut > 2) AddFolder(norm.substr(0, cut));
    }
    void RemoveLinkAt(const std::u16string& path) {
        const std::u16string r = Resolve(path, false);
        if (Node* n = Find(r); n && !n->linkTo.empty()) nodes_.erase(Key(r));
    }

    std::map<std::u16string, Node> nodes_;
    std::set<std::u16string> failCopyTo_;
};

class FakeSystem final : public ISystem {
public:
    bool win64 = true;
    std::u16string appData = u"C:\\Users\\me\\AppData\\Roaming";
    std::string resource;
    int redirectionOff = 0;  // Disable minus Revert calls
    std::vector<bool> win64AtDisable;

    bool IsWin64() override { return win64; }
    bool DisableWowRedirection() override {
        ++redirectionOff;
        return true;
    }
    bool RevertWowRedirection() override {
        --redirectionOff;
        return true;
    }
    std::u16string GetSpecialFolderPath(int csidl) override { return csidl == kCsidlAppData ? appData : u""; }
    std::string OwnResource(std::u16string_view name) override {
        if (name != u"install") throw Error(u"no resource");
        return resource;
    }
};

class FakeProcesses final : public IProcesses {
public:
    std::vector<ProcessEntry> running;
    std::set<uint32_t> stubborn;  // ignore Terminate
    std::vector<uint32_t> terminated;
    uint32_t slept = 0;

    std::vector<ProcessEntry> Snapshot() override { return running; }
    bool Terminate(uint32_t id, uint32_t exitCode) override {
        terminated.push_back(id);
        if (exitCode != 0 || stubborn.count(id)) return false;
        std::erase_if(running, [&](const ProcessEntry& e) { return e.id == id; });
        return true;
    }
    void Sleep(uint32_t ms) override { slept += ms; }
};

struct Shown {
    std::u16string text, caption;
    MsgButtons buttons;
    MsgIcon icon;
};

class FakeMessages final : public IMessages {
public:
    std::vector<MsgAnswer> answers;  // consumed in order; Ok once empty
    std::vector<Shown> shown;
    std::vector<std::u16string> errors;

    MsgAnswer Show(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                   MsgIcon icon) override {
        shown.push_back({text, caption, buttons, icon});
        if (answers.empty()) return MsgAnswer::Ok;
        const MsgAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void ShowError(const std::u16string& text) override { errors.push_back(text); }
};

class FakeView final : public IForm1View {
public:
    struct Box {
        bool ticked = false, enabled = false;
    };
    std::array<Box, kSlotCount> boxes{};
    bool uninstallEnabled = false;

    void SetSlotBox(size_t slot, bool ticked, bool enabled) override { boxes[slot] = {ticked, enabled}; }
    bool IsSlotTicked(size_t slot) override { return boxes[slot].ticked; }
    void SetUninstallEnabled(bool enabled) override { uninstallEnabled = enabled; }
    bool IsUninstallEnabled() override { return uninstallEnabled; }
    std::u16string Caption() override { return std::u16string(kFormCaption); }
};

}  // namespace varn::installer::testing
