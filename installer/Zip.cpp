#include "installer/Zip.h"

#include <zlib.h>

#include <cstdint>

#include "base/Error.h"
#include "base/Gbk.h"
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

[[noreturn]] void Damaged(std::u16string_view what) {
    throw Error(u"安装包已损坏：" + std::u16string(what));
}

uint32_t U16At(std::string_view s, size_t at) {
    if (at + 2 > s.size()) Damaged(u"数据不完整");
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

uint32_t U32At(std::string_view s, size_t at) { return U16At(s, at) | U16At(s, at + 2) << 16; }

size_t FindEnd(std::string_view zip) {
    if (zip.size() < kEndSize) Damaged(u"没有中央目录");
    // The record sits at the end, followed only by a comment of up to 64 KiB.
    const size_t lowest = zip.size() >= kEndSize + 0xFFFF ? zip.size() - kEndSize - 0xFFFF : 0;
    for (size_t at = zip.size() - kEndSize + 1; at-- > lowest;)
        if (U32At(zip, at) == kEndSig) return at;
    Damaged(u"没有中央目录");
}

std::u16string EntryName(std::string_view raw, uint32_t flags) {
    // Bit 11 marks UTF-8 names; others come from Chinese Windows tools in
    // code page 936.
    return (flags & 0x800) ? Utf8ToUtf16Lenient(raw) : GbkToUtf16(raw);
}

std::string Inflate(std::string_view packed, size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Damaged(u"无法解压");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != size) Damaged(u"压缩数据错误");
    return out;
}

ZipEntry ReadEntry(std::string_view zip, size_t& at) {
    if (U32At(zip, at) != kCentralSig) Damaged(u"中央目录错误");
    const uint32_t flags = U16At(zip, at + 8);
    const uint32_t method = U16At(zip, at + 10);
    const uint32_t crc = U32At(zip, at + 16);
    const uint32_t packedSize = U32At(zip, at + 20);
    const uint32_t size = U32At(zip, at + 24);
    const uint32_t nameLen = U16At(zip, at + 28);
    const uint32_t extraLen = U16At(zip, at + 30);
    const uint32_t commentLen = U16At(zip, at + 32);
    const uint32_t local = U32At(zip, at + 42);
    if (at + kCentralSize + nameLen > zip.size()) Damaged(u"中央目录错误");
    ZipEntry entry;
    entry.name = EntryName(zip.substr(at + kCentralSize, nameLen), flags);
    at += kCentralSize + nameLen + extraLen + commentLen;

    if (flags & 1) Damaged(u"条目已加密：" + entry.name);
    if (packedSize == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF) Damaged(u"不支持 ZIP64");
    if (U32At(zip, local) != kLocalSig) Damaged(u"本地文件头错误：" + entry.name);
    const size_t data = size_t{local} + kLocalSize + U16At(zip, local + 26) + U16At(zip, local + 28);
    if (data > zip.size() || packedSize > zip.size() - data) Damaged(u"数据不完整：" + entry.name);
    const std::string_view packed = zip.substr(data, packedSize);

    entry.isFolder = !entry.name.empty() && entry.name.back() == u'/';
    if (method == 0) {
        if (packedSize != size) Damaged(u"大小不符：" + entry.name);
        entry.data = packed;
    } else if (method == 8) {
        // Deflate never expands more than about 1032 to 1; a larger claim is
        // a damaged header, not a reason to allocate gigabytes.
        if (size / 1032 > packedSize + 1) Damaged(u"大小不符：" + entry.name);
        entry.data = Inflate(packed, size);
    } else {
        Damaged(u"不支持的压缩方式：" + entry.name);
    }
    const uLong sum = crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()));
    if (sum != crc) Damaged(u"CRC 校验错误：" + entry.name);
    return entry;
}

bool OnlyDotsAndBlanks(std::u16string_view segment) {
    for (char16_t c : segment)
        if (c != u'.' && c != u' ') return false;
    return true;
}

}  // namespace

std::vector<ZipEntry> ReadZip(std::string_view zip) {
    const size_t end = FindEnd(zip);
    const uint32_t count = U16At(zip, end + 10);
    size_t at = U32At(zip, end + 16);
    std::vector<ZipEntry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) entries.push_back(ReadEntry(zip, at));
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

void ExtractZip(std::string_view archive, const std::u16string& base, const std::u16string& target,
                IFileSystem& files) {
    struct Planned {
        std::u16string path;
        const ZipEntry* entry;
    };
    const std::vector<ZipEntry> entries = ReadZip(archive);
    std::vector<Planned> planned;
    for (const ZipEntry& e : entries) planned.push_back({target + SafeEntryPath(e.name), &e});

    for (const Planned& p : planned) {
        const std::u16string folder = p.entry->isFolder ? p.path : p.path.substr(0, p.path.rfind(u'\\') + 1);
        RemoveLinksBelow(files, base, folder);
        if (!files.MakeFolders(folder)) throw Error(u"无法创建文件夹：" + folder);
        if (!p.entry->isFolder) files.WriteBytes(p.path, p.entry->data);
    }
}

}  // namespace varn::installer
