/*
 * Lets installer code run against files, processes, messages and a form that exist in memory, and
 * records what it did to them. A file operation normalises its path, follows links to where the
 * path lands, and looks the uppercased result up in one flat map of nodes. Writes test locks,
 * read-only marks and the acting user's rights before they touch the map, then log the landing
 * path. Tests arrange nodes and public fields first, call through the interfaces, and read the
 * same fields afterwards.
 */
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
#include "installer/SettingsFolder.h"
#include "installer/Utils.h"

namespace varn::installer::testing {

// The Add methods are for set-up: they store a node at the path as written, without following
// links there, check no rights and log no change. The references they return stay valid until that
// node is erased, because std::map does not move its elements, so a test can go on to set flags
// such as `locked`.
class FakeFileSystem final : public IFileSystem {
public:
    struct Node {
        std::u16string path;  // as created
        bool folder = false;
        std::string data;
        std::u16string linkTo;      // non-empty: a junction or symbolic link
        bool locked = false;        // cannot be deleted, replaced or read
        bool readOnly = false;      // cannot be replaced
        bool adminOnly = false;     // made by MakeNewAdminOnlyFolder
        // Holds the map key of that file, so it is uppercase. While it is set, reads and writes go
        // to that file's data and not to this node's own.
        std::u16string hardLinkOf;  // non-empty: another name of that file
    };

    FakeFileSystem() {
        // The drive root is stored directly, since AddParents stops short of it. MakeFolder right
        // below another drive's root fails until a test adds that root.
        nodes_[u"C:"] = Node{u"C:", true, {}, {}, false, false, false, {}};
        AddFolder(SystemTempFolder());
    }

    // Test set-up: creates parents as needed.
    Node& AddFolder(const std::u16string& path) {
        const std::u16string n = Norm(path);
        // An existing node is returned as it is. AddParents sends each ancestor through here, and
        // replacing one would lose its link or flags.
        if (auto* node = Find(n)) return *node;
        AddParents(n);
        return nodes_[Key(n)] = Node{n, true, {}, {}, false, false, false, {}};
    }
    Node& AddFile(const std::u16string& path, std::string data = "x") {
        const std::u16string n = Norm(path);
        AddParents(n);
        return nodes_[Key(n)] = Node{n, false, std::move(data), {}, false, false, false, {}};
    }
    Node& AddLink(const std::u16string& path, const std::u16string& target, bool folder = true) {
        const std::u16string n = Norm(path);
        AddParents(n);
        // The target need not exist. `folder` describes the link itself, which is what IsFolder
        // reports for it.
        return nodes_[Key(n)] = Node{n, folder, {}, Norm(target), false, false, false, {}};
    }
    // A second name for an existing file, as a hard link gives it: writing
    // into either changes both.
    Node& AddHardLink(const std::u16string& path, const std::u16string& file) {
        Node& n = AddFile(path, "");
        // Bytes goes one step only, so `file` must lead to the node that holds the data and not to
        // another hard link.
        n.hardLinkOf = Key(Resolve(file, true));
        return n;
    }
    // Where a path really leads, following every link on the way.
    Node* At(const std::u16string& path) { return Bytes(Find(Resolve(path, true))); }
    bool Exists(const std::u16string& path) { return At(path) != nullptr; }
    std::string Data(const std::u16string& path) {
        Node* n = At(path);
        return n ? n->data : "<missing>";
    }
    // Copies and writes to this path fail.
    void FailCopyTo(const std::u16string& path) { failCopyTo_.insert(Key(Norm(path))); }
    // RemoveTree adds nothing here.
    std::vector<std::u16string> removed;  // every RemoveFile that worked
    // Folders below which the unelevated user may change nothing: a change
    // made while acting as that user fails there.
    std::vector<std::u16string> userMayNotChange;
    // A count, not a flag, so that the end of a nested scope does not end the outer one.
    int actingAsUser = 0;  // depth of live ActAsUser scopes
    struct Change {
        std::u16string path;  // where it really landed
        bool asUser;
    };
    // Deletions are not logged here; a move is logged under its new path.
    std::vector<Change> changes;  // every file or folder made or replaced

    std::u16string SystemTempFolder() override { return u"C:\\Windows\\Temp\\"; }
    // This and the next two queries do not follow the last component, so a link answers for
    // itself: a junction is a folder even when its target is gone.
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
    // Fails if the folder exists already. The last component is followed: with a junction C:\a to
    // a missing C:\b, making C:\a creates C:\b.
    bool MakeFolder(const std::u16string& path) override {
        const std::u16string r = Resolve(path, true);
        if (Find(r) || !ParentIsFolder(r) || Denied(r)) return false;
        nodes_[Key(r)] = Node{r, true, {}, {}, false, false, false, {}};
        Changed(r);
        return true;
    }
    bool MakeNewAdminOnlyFolder(const std::u16string& path) override {
        // The last component is not followed, so a link planted at this name counts as existing
        // and makes the call fail. MakeFolder alone would go through it.
        const std::u16string r = Resolve(path, false);
        if (Find(r) || !MakeFolder(r)) return false;
        Find(r)->adminOnly = true;
        return true;
    }
    // Climbs until it meets something that exists, then creates downwards. With only C:\a present,
    // C:\a\b\c recurses to C:\a, then makes b and c. A file on the way makes the whole call fail.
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
        // A link at the destination is dropped first, so the copy takes the link's place and the
        // link's target keeps its data. Links in the parent folders are still followed.
        RemoveLinkAt(to);
        const std::u16string r = Resolve(to, true);
        Node* dst = Find(r);
        if (dst && (dst->folder || dst->locked || dst->readOnly)) return false;
        if (!ParentIsFolder(r) || Denied(r)) return false;
        const std::string data = src->data;
        // An existing file keeps its node and flags and gets new data; otherwise a fresh node is
        // stored.
        if (Node* shared = Bytes(dst)) {
            shared->data = data;  // copied into the file, so through a hard link
        } else {
            nodes_[Key(r)] = Node{r, false, data, {}, false, false, false, {}};
        }
        Changed(r);
        return true;
    }
    // Removes a link itself, even a junction marked as a folder, and leaves its target alone. A
    // real folder is refused.
    bool RemoveFile(const std::u16string& path) override {
        const std::u16string r = Resolve(path, false);
        Node* n = Find(r);
        if (!n || (n->folder && n->linkTo.empty()) || n->locked || n->readOnly || Denied(r)) return false;
        nodes_.erase(Key(r));
        removed.push_back(r);
        return true;
    }
    bool RemoveTree(const std::u16string& path) override {
        const std::u16string r = Resolve(path, false);
        Node* n = Find(r);
        // Nothing to remove counts as success.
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
        // Locked entries survive, and one is enough to keep the top folder and return false. With
        // C:\t\a and a locked C:\t\b, a goes, b and C:\t stay. The "\" at the end of the prefix
        // keeps C:\temp out of it.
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
    // Follows the same steps as CopyReplacing, but reports failure by throwing.
    void WriteBytes(const std::u16string& path, std::string_view bytes) override {
        RemoveLinkAt(path);
        const std::u16string r = Resolve(path, true);
        Node* n = Find(r);
        if ((n && (n->folder || n->locked || n->readOnly)) || !ParentIsFolder(r) || Denied(r) ||
            failCopyTo_.count(Key(Norm(path))))
            throw Error(u"无法写入文件：" + path);
        if (Node* shared = Bytes(n)) {
            shared->data = std::string(bytes);  // opened and rewritten: through a hard link
        } else {
            nodes_[Key(r)] = Node{r, false, std::string(bytes), {}, false, false, false, {}};
        }
        Changed(r);
    }
    // A missing file gives nullopt, while one that exists but cannot be read throws, so callers
    // can tell the two apart.
    std::optional<std::string> ReadBytes(const std::u16string& path) override {
        Node* n = At(path);
        if (!n) return std::nullopt;
        if (n->folder || n->locked) throw Error(u"无法读取文件：" + path);
        return n->data;
    }
    void MoveReplacing(const std::u16string& from, const std::u16string& to) override {
        // Neither end is followed, so a file link at `to` is itself replaced and its target stays.
        // A junction there has `folder` set and makes the move fail.
        const std::u16string rf = Resolve(from, false), rt = Resolve(to, false);
        Node* src = Find(rf);
        Node* dst = Find(rt);
        if (!src || (dst && (dst->folder || dst->locked || dst->readOnly)) || Denied(rt))
            throw Error(u"无法保存文件：" + to);
        Move(rf, rt);
    }
    std::optional<EntryFacts> Facts(const std::u16string& path) override {
        const std::u16string r = Resolve(path, false);
        Node* n = Find(r);
        if (!n) return std::nullopt;
        EntryFacts facts;
        facts.folder = n->folder;
        facts.reparsePoint = !n->linkTo.empty();
        // Counts the names of a file. For A with one hard link B, A starts at 1 and the loop adds
        // B; B starts at 2, itself and A, and the loop adds nothing. Both give 2.
        facts.links = n->folder ? 1 : 1 + static_cast<uint32_t>(!n->hardLinkOf.empty());
        for (const auto& [key, other] : nodes_) facts.links += other.hardLinkOf == Key(r);
        facts.finalPath = r;
        return facts;
    }
    void WriteNewFile(const std::u16string& path, std::string_view bytes) override {
        // A link at this name counts as existing, even a dangling one, so nothing is written
        // through it.
        const std::u16string r = Resolve(path, false);
        if (Find(r) || !ParentIsFolder(r) || Denied(r) || failCopyTo_.count(Key(Norm(path))))
            throw Error(u"无法写入文件：" + path);
        nodes_[Key(r)] = Node{r, false, std::string(bytes), {}, false, false, false, {}};
        Changed(r);
    }
    bool MoveIfAbsent(const std::u16string& from, const std::u16string& to) override {
        const std::u16string rf = Resolve(from, false), rt = Resolve(to, false);
        // Tested before the source, so a taken name gives false whatever else is wrong. Other
        // failures throw.
        if (Find(rt)) return false;
        if (!Find(rf) || Denied(rt)) throw Error(u"无法保存文件：" + to);
        Move(rf, rt);
        return true;
    }
    std::unique_ptr<IUserRights> ActAsUser() override {
        // Holds a reference to the counter, so a scope must not outlive its file system. Denied
        // reads the counter at each change.
        struct Scope final : IUserRights {
            explicit Scope(int& depth) : depth_(depth) { ++depth_; }
            ~Scope() override { --depth_; }
            int& depth_;
        };
        return std::make_unique<Scope>(actingAsUser);
    }
    std::u16string FullPath(const std::u16string& path) override {
        // Norm drops a trailing "\", so it is put back here when the caller wrote one.
        const std::u16string n = Norm(path);
        return !path.empty() && path.back() == u'\\' ? n + u"\\" : n;
    }

    // "." and ".." resolved, "/" as "\", relative paths below C:\Cwd; no
    // trailing "\".
    static std::u16string Norm(std::u16string path) {
        for (auto& c : path)
            if (c == u'/') c = u'\\';
        if (!path.empty() && path[0] == u'\\')
            path = u"C:" + path;  // the root of the current drive
        else if (path.size() < 2 || path[1] != u':')
            path = u"C:\\Cwd\\" + path;
        std::vector<std::u16string> parts;
        // Starts behind "C:\". For a/../b/ the path is now C:\Cwd\a\..\b\; "a" is pushed and
        // popped again, the empty last part is skipped, and C:\Cwd\b comes out. A ".." at the root
        // has nothing to pop and is ignored.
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
    // Lookups ignore case this way, as on Windows, while Node::path keeps the spelling.
    static std::u16string Key(const std::u16string& norm) { return AsciiUpper(norm); }
    // Follows no links, so the path must have been through Resolve or Norm first.
    Node* Find(const std::u16string& resolved) {
        auto it = nodes_.find(Key(resolved));
        return it == nodes_.end() ? nullptr : &it->second;
    }
    // Follows links on the way; the last component too when `followLast`.
    std::u16string Resolve(const std::u16string& path, bool followLast) {
        std::u16string cur;
        std::u16string rest = Norm(path);
        // The limit ends the walk when links lead to each other in a circle. A component that does
        // not exist is no obstacle: its name is kept, so paths of files yet to be made resolve
        // too.
        for (int steps = 0; steps < 1000; ++steps) {
            const size_t stop = rest.find(u'\\', cur.size() + 1);
            cur = rest.substr(0, stop);
            const bool last = stop == std::u16string::npos;
            Node* n = Find(cur);
            if (n && !n->linkTo.empty() && (!last || followLast)) {
                // The target replaces the part walked so far and the walk restarts at the drive,
                // so links inside the target are followed as well. With C:\a linked to C:\b,
                // C:\a\f becomes C:\b\f.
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
        // A drive root has no parent and gives false, so it cannot be created through the
        // interface.
        if (cut == std::u16string::npos) return false;
        Node* p = At(resolved.substr(0, cut));
        return p && p->folder;
    }
    void AddParents(const std::u16string& norm) {
        const size_t cut = norm.rfind(u'\\');
        // For C:\a the cut is at 2, which ends the mutual recursion with AddFolder at the drive.
        if (cut != std::u16string::npos && cut > 2) AddFolder(norm.substr(0, cut));
    }
    // The node that holds the bytes: a hard link's file, else the node.
    Node* Bytes(Node* n) {
        if (n && !n->hardLinkOf.empty()) {
            auto it = nodes_.find(n->hardLinkOf);
            // Null once the file behind the hard link has been removed.
            return it == nodes_.end() ? nullptr : &it->second;
        }
        return n;
    }
    bool Denied(const std::u16string& resolved) {
        if (actingAsUser == 0) return false;
        // Covers what lies below the folder, not the folder itself: C:\P stops C:\P\x but neither
        // C:\P nor C:\PQ. The tested path has its links resolved while the listed folder does not,
        // so list the real location.
        for (const auto& folder : userMayNotChange)
            if (Key(resolved).starts_with(Key(Norm(folder)) + u"\\")) return true;
        return false;
    }
    void Changed(const std::u16string& resolved) { changes.push_back({resolved, actingAsUser > 0}); }
    // A rename: the entry moves, and one it replaces goes as itself.
    void Move(const std::u16string& from, const std::u16string& to) {
        // Copied before the erase destroys it. Just this one node moves; entries below a moved
        // folder stay under their old paths.
        Node moved = nodes_[Key(from)];
        moved.path = to;
        nodes_.erase(Key(from));
        nodes_[Key(to)] = moved;
        Changed(to);
    }
    void RemoveLinkAt(const std::u16string& path) {
        const std::u16string r = Resolve(path, false);
        // Acts on links alone; an ordinary file or folder stays for the caller's own checks.
        if (Node* n = Find(r); n && !n->linkTo.empty()) nodes_.erase(Key(r));
    }

    // Flat, with no child lists: what lies in a folder is found by comparing key prefixes.
    std::map<std::u16string, Node> nodes_;
    std::set<std::u16string> failCopyTo_;
};

class FakeSystem final : public ISystem {
public:
    bool win64 = true;
    std::u16string appData = u"C:\\Users\\me\\AppData\\Roaming";
    std::u16string profile = u"C:\\Users\\me";
    unsigned char nextRandom = 0;  // RandomBytes gives n bytes of this, then counts up
    std::string resource;
    // Back at 0 when the calls are balanced.
    int redirectionOff = 0;  // Disable minus Revert calls
    std::vector<bool> win64AtDisable;

    bool IsWin64() override { return win64; }
    void DisableWowRedirection() override { ++redirectionOff; }
    void RevertWowRedirection() override { --redirectionOff; }
    std::u16string GetSpecialFolderPath(int csidl) override {
        // Other folder ids give an empty path.
        return csidl == kCsidlAppData ? appData : csidl == kCsidlProfile ? profile : u"";
    }
    // Repeatable, yet different from call to call: two bytes of 0, then two bytes of 1, so names
    // built from them can be predicted.
    std::string RandomBytes(size_t count) override { return std::string(count, static_cast<char>(nextRandom++)); }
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
    void Terminate(uint32_t id, uint32_t exitCode) override {
        // Recorded before the test below, so attempts on processes that keep running show up too.
        terminated.push_back(id);
        // An exit code other than 0 leaves the process running, like a stubborn id.
        if (exitCode != 0 || stubborn.count(id)) return;
        std::erase_if(running, [&](const ProcessEntry& e) { return e.id == id; });
    }
    // Adds up the time without waiting, so retry loops finish at once.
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

    // Takes the next scripted answer for each box shown. ShowError uses none, so errors do not
    // shift the script.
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
    // Holds the last state set for each slot. A test can also write `ticked` here to play the
    // user, and IsSlotTicked then reports it.
    std::array<Box, kSlotCount> boxes{};
    bool uninstallEnabled = false;

    void SetSlotBox(size_t slot, bool ticked, bool enabled) override { boxes[slot] = {ticked, enabled}; }
    bool IsSlotTicked(size_t slot) override { return boxes[slot].ticked; }
    void SetUninstallEnabled(bool enabled) override { uninstallEnabled = enabled; }
    std::u16string Caption() override { return std::u16string(kFormCaption); }
};

// The index of the version slot named by key, for tests that name a real one.
inline size_t Slot(std::u16string_view key) { return *SlotByKey(key); }

}  // namespace varn::installer::testing
