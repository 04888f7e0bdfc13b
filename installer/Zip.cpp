#include "installer/Zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "base/Error.h"
#include "base/Gbk.h"
#include "base/Inflate.h"
#include "base/Str.h"
#include "installer/Paths.h"

namespace varn::installer {
namespace {

constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// The longest comment the end record can carry.
constexpr size_t kMaxCommentSize = 0xFFFF;
// A 32-bit size or offset holding this value says the real one is in a
// ZIP64 extra field.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// General-purpose flag bits.
constexpr uint32_t kFlagEncrypted = 0x0001;
constexpr uint32_t kFlagUtf8Name = 0x0800;  // else the name is in the DOS code page (GBK here)

// Compression methods.
constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflated = 8;

[[noreturn]] void Damaged(std::u16string_view what) { throw Error(u"安装包已损坏：" + std::u16string(what)); }

// The n bytes at `at`; anything reaching past the end is damage.
std::string_view Bytes(std::string_view s, size_t at, size_t n, std::u16string_view what) {
    if (!RangeFits(s.size(), at, n)) Damaged(what);
    return s.substr(at, n);
}

// Little-endian fields of a header that Bytes has already cut out.
uint32_t U16(std::string_view b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

size_t FindEnd(std::string_view zip) {
    if (zip.size() < kEndSize) Damaged(u"没有中央目录");
    // The record sits at the end, followed only by a comment of up to 64 KiB.
    const size_t lowest = zip.size() >= kEndSize + kMaxCommentSize ? zip.size() - kEndSize - kMaxCommentSize : 0;
    for (size_t at = zip.size() - kEndSize + 1; at-- > lowest;)
        if (U32(zip, at) == kEndSig) return at;
    Damaged(u"没有中央目录");
}

std::u16string EntryName(std::string_view raw, uint32_t flags) {
    // Bit 11 marks UTF-8 names; others come from Chinese Windows tools in
    // code page 936.
    return (flags & kFlagUtf8Name) ? Utf8ToUtf16Lenient(raw) : GbkToUtf16(raw);
}

std::string Inflate(std::string_view packed, size_t size) {
    std::string out;
    const InflateStatus status = varn::Inflate(packed, DeflateWrapping::Raw, size, out, size);
    if (status == InflateStatus::Unavailable) Damaged(u"无法解压");
    if (status != InflateStatus::Done || out.size() != size) Damaged(u"压缩数据错误");
    return out;
}

// One entry as the central directory and its local header place it, before
// anything is unpacked.
struct Located {
    std::u16string name;
    uint32_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
    std::string_view packed;
    size_t begin = 0, end = 0;  // local header to the end of the stored bytes
};

Located Locate(std::string_view zip, size_t& at) {
    const std::string_view head = Bytes(zip, at, kCentralSize, u"中央目录错误");
    if (U32(head, 0) != kCentralSig) Damaged(u"中央目录错误");
    const uint32_t flags = U16(head, 8);
    Located e;
    e.method = U16(head, 10);
    e.crc = U32(head, 16);
    const uint32_t packedSize = U32(head, 20);
    e.size = U32(head, 24);
    const uint32_t nameLen = U16(head, 28);
    const uint32_t extraLen = U16(head, 30);
    const uint32_t commentLen = U16(head, 32);
    const uint32_t local = U32(head, 42);
    // at + kCentralSize lies inside the archive (checked above), so it cannot wrap.
    const std::string_view tail =
        Bytes(zip, at + kCentralSize, size_t{nameLen} + extraLen + commentLen, u"中央目录错误");
    e.name = EntryName(tail.substr(0, nameLen), flags);
    at += kCentralSize + tail.size();

    if (flags & kFlagEncrypted) Damaged(u"条目已加密：" + e.name);
    if (packedSize == kZip64Marker || e.size == kZip64Marker || local == kZip64Marker) Damaged(u"不支持 ZIP64");
    const std::string_view localHead = Bytes(zip, local, kLocalSize, u"本地文件头错误：" + e.name);
    if (U32(localHead, 0) != kLocalSig) Damaged(u"本地文件头错误：" + e.name);
    const size_t data = local + kLocalSize;  // inside the archive (checked above)
    const size_t skip = size_t{U16(localHead, 26)} + U16(localHead, 28);
    if (!RangeFits(zip.size(), data, skip)) Damaged(u"数据不完整：" + e.name);
    e.packed = Bytes(zip, data + skip, packedSize, u"数据不完整：" + e.name);
    e.begin = local;
    e.end = data + skip + packedSize;
    return e;
}

ZipEntry Unpack(const Located& e) {
    ZipEntry entry;
    entry.name = e.name;
    entry.isFolder = !e.name.empty() && e.name.back() == u'/';
    if (e.method == kMethodStored) {
        if (e.packed.size() != e.size) Damaged(u"大小不符：" + e.name);
        entry.data = e.packed;
    } else if (e.method == kMethodDeflated) {
        // Deflate never expands more than about 1032 to 1; a larger claim is
        // a damaged header, not a reason to allocate gigabytes.
        if (e.size / 1032 > e.packed.size() + 1) Damaged(u"大小不符：" + e.name);
        entry.data = Inflate(e.packed, e.size);
    } else {
        Damaged(u"不支持的压缩方式：" + e.name);
    }
    const uLong sum =
        crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()));
    if (sum != e.crc) Damaged(u"CRC 校验错误：" + e.name);
    return entry;
}

bool OnlyDotsAndBlanks(std::u16string_view segment) {
    for (char16_t c : segment)
        if (c != u'.' && c != u' ') return false;
    return true;
}

}  // namespace

std::vector<ZipEntry> ReadZip(std::string_view zip, size_t maxUnpacked) {
    const size_t end = FindEnd(zip);
    const std::string_view record = Bytes(zip, end, kEndSize, u"没有中央目录");
    const uint32_t count = U16(record, 10);
    size_t at = U32(record, 16);

    // Everything is placed and checked before the first byte is unpacked.
    std::vector<Located> located;
    located.reserve(count);
    size_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        located.push_back(Locate(zip, at));
        const size_t size = located.back().size;
        if (size > maxUnpacked - total) Damaged(u"解压后过大");
        total += size;
    }
    // Each entry owns its stretch of the archive; entries sharing stored
    // bytes would unpack one stream many times over.
    std::vector<const Located*> byPlace;
    for (const Located& e : located) byPlace.push_back(&e);
    std::sort(byPlace.begin(), byPlace.end(), [](const Located* a, const Located* b) { return a->begin < b->begin; });
    for (size_t i = 1; i < byPlace.size(); ++i)
        if (byPlace[i]->begin < byPlace[i - 1]->end) Damaged(u"条目重叠：" + byPlace[i]->name);

    std::vector<ZipEntry> entries;
    entries.reserve(count);
    for (const Located& e : located) entries.push_back(Unpack(e));
    return entries;
}

std::u16string SafeEntryPath(std::u16string_view name) {
    std::u16string path(name);
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    auto refuse = [&] { throw Error(u"安装包中的条目名称不安全：" + std::u16string(name)); };
    if (path.empty() || path[0] == u'\\' || path.find(u':') != std::u16string::npos) refuse();
    for (char16_t c : path)
        if (c == 0) refuse();
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find(u'\\', start);
        if (stop == std::u16string::npos) stop = path.size();
        const std::u16string_view segment = std::u16string_view(path).substr(start, stop - start);
        // An empty segment is only allowed as the trailing "\" of a folder.
        if (segment.empty() ? stop != path.size() || start == 0 : OnlyDotsAndBlanks(segment)) refuse();
        start = stop + 1;
    }
    return path;
}

std::vector<ZipEntry> ExtractZip(std::string_view archive, const std::u16string& base, const std::u16string& target,
                                 IFileSystem& files) {
    std::vector<ZipEntry> entries = ReadZip(archive);
    std::vector<std::u16string> paths;
    for (const ZipEntry& e : entries) paths.push_back(target + SafeEntryPath(e.name));

    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        const std::u16string folder = e.isFolder ? paths[i] : paths[i].substr(0, paths[i].rfind(u'\\') + 1);
        RemoveLinksBelow(files, base, folder);
        if (!files.MakeFolders(folder)) throw Error(u"无法创建文件夹：" + folder);
        if (!e.isFolder) files.WriteBytes(paths[i], e.data);
    }
    return entries;
}

namespace {

std::u16string PayloadKey(const std::u16string& path, IFileSystem& files) {
    const std::u16string full = files.FullPath(path);
    return AsciiUpper(full.empty() ? path : full);
}

}  // namespace

Payload::Payload(std::vector<ZipEntry> entries, const std::u16string& target, IFileSystem& files) {
    // A later entry of the same name is the one extraction left on disk.
    for (ZipEntry& e : entries)
        if (!e.isFolder) files_[PayloadKey(target + SafeEntryPath(e.name), files)] = std::move(e.data);
}

const std::string* Payload::Find(const std::u16string& path, IFileSystem& files) const {
    const auto it = files_.find(PayloadKey(path, files));
    return it == files_.end() ? nullptr : &it->second;
}

}  // namespace varn::installer
