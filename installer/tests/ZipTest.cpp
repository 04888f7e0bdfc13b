/*
 * Tests the ZIP reader and extractor with archives built in memory, sound ones as well as ones
 * damaged on purpose. BuildZip makes a valid archive, then a test either passes it straight to
 * ReadZip or ExtractZip or first patches single header fields at their fixed offsets. Where it
 * matters which check refused an archive, ErrorOf turns the exception into its text and Mentions
 * looks for the expected phrase. Extraction runs on a fake file system, so the tests can look both
 * at what was written and at what had to stay untouched.
 */
#include "installer/Zip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/Error.h"
#include "base/Gbk.h"
#include "installer/tests/Fakes.h"
#include "installer/tests/ZipWriter.h"

namespace varn::installer {
namespace {

using testing::BuildZip;
using testing::FakeFileSystem;
using testing::Put16;
using testing::Put32;
using testing::ZipItem;

// Reads a little-endian value from its highest byte down: 78 56 34 12 gives 0x12345678. The cast
// to unsigned char matters, as a plain char from 0x80 up may be negative and would set all the
// higher bits of v.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}
// Replaces exactly four bytes, so the archive keeps its length and every other offset in it stays
// valid.
void Set32(std::string& s, size_t at, uint32_t v) {
    std::string b;
    Put32(b, v);
    s.replace(at, 4, b);
}

// An archive of one entry whose central record is repeated `times` times
// (each copy renamed), every copy pointing at the same local header and data.
std::string SharedDataZip(const std::string& data, int times) {
    const std::string one = BuildZip({{"e", data}});
    // The end record is 22 bytes long when the archive has no comment, and BuildZip writes none.
    // The directory's offset is at byte 16 of that record.
    const size_t end = one.size() - 22;
    const size_t central = Get32(one, end + 16);
    const std::string record = one.substr(central, end - central);  // 46 bytes + the name "e"
    std::string zip = one.substr(0, central), dir;
    for (int i = 0; i < times; ++i) {
        std::string copy = record.substr(0, 46);
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'e');
        // Only the low byte of the name length at offset 28 is set, which is enough: with 600
        // copies the longest name is "e599", four bytes. The shared local header still says "e",
        // so the reader must accept a central name that differs from the local one.
        copy[28] = static_cast<char>(name.size());
        dir += copy + name;
    }
    zip += dir;
    Put32(zip, 0x06054b50);
    // One 32-bit zero fills two 16-bit fields, the number of this disk and that of the disk where
    // the directory starts.
    Put32(zip, 0);
    Put16(zip, static_cast<uint32_t>(times));
    Put16(zip, static_cast<uint32_t>(times));
    Put32(zip, static_cast<uint32_t>(dir.size()));
    Put32(zip, static_cast<uint32_t>(central));
    Put16(zip, 0);
    return zip;
}

// Gives the refusal's text, so a test can tell which check fired; a bare EXPECT_THROW would pass
// for any Error. An exception of another type is not caught here and fails the test.
std::u16string ErrorOf(const std::string& zip, size_t maxUnpacked = kMaxUnpackedSize) {
    try {
        ReadZip(zip, maxUnpacked);
    } catch (const Error& e) {
        return e.Message();
    }
    // Contains none of the phrases the tests search for, so a wrongly accepted archive fails the
    // Mentions check.
    return u"<accepted>";
}

bool Mentions(const std::u16string& text, std::u16string_view part) { return text.find(part) != std::u16string::npos; }

TEST(Zip, ReadsStoredAndDeflatedEntries) {
    // Equal bytes deflate to a tiny stream, so the reader has to produce output far larger than
    // its input.
    const std::string big(100000, 'a');
    const auto entries = ReadZip(BuildZip({{"32/1.cpg", big, true}, {"CT.exe", "MZ\x90", false}, {"e", "", true}}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, u"32/1.cpg");
    EXPECT_EQ(entries[0].data, big);
    EXPECT_EQ(entries[1].data, "MZ\x90");
    EXPECT_EQ(entries[2].data, "");
}

TEST(Zip, DecodesNamesAsUtf8WhenFlaggedAndAsGbkOtherwise) {
    // Flag 0x800 is bit 11, the ZIP mark for a UTF-8 name. The two stored names differ in their
    // bytes but must decode to the same text.
    const auto entries = ReadZip(
        BuildZip({{"\xE5\xAE\x89\xE8\xA3\x85.txt", "u", true, 0x800}, {Utf16ToGbk(u"安装.txt"), "g", true, 0}}));
    EXPECT_EQ(entries[0].name, u"安装.txt");
    EXPECT_EQ(entries[1].name, u"安装.txt");
}

TEST(Zip, RefusesDamagedArchives) {
    const std::string good = BuildZip({{"a.txt", "hello hello hello", true}});
    std::string truncated = good.substr(0, good.size() / 2);
    std::string badMethod = BuildZip({{"a.txt", "x", false}});
    // The method is stored twice, at offset 8 of the local header and 10 of the central record.
    // Both are changed, so the refusal cannot come from a mere mismatch between them.
    badMethod[8] = 12;                                  // local method
    badMethod[badMethod.find("PK\x01\x02") + 10] = 12;  // central method: bzip2
    std::string corruptData = good;
    // The data starts after the 30-byte local header and the five-byte name, so this damages the
    // first packed byte while the stored sizes and CRC stay as they were.
    corruptData[30 + 5] ^= 0x55;
    const std::string cases[] = {
        "",
        "not a zip at all, no central directory here",
        truncated,
        badMethod,
        BuildZip({{"a.txt", "hello", true, 0, true}}),  // CRC wrong
        BuildZip({{"a.txt", "hello", false, 1}}),       // encrypted
        corruptData,
    };
    for (const std::string& zip : cases) EXPECT_THROW(ReadZip(zip), Error) << zip.size();
}

// On the 32-bit build, checks written as at + n > size wrapped for offsets
// read from the archive near 4 GiB and let reads start before the buffer.
template <typename Size>
void CheckRangeFitsAtTheTopOfTheType() {
    constexpr Size max = std::numeric_limits<Size>::max();
    const struct {
        Size size, at, n;
        // An empty range may sit exactly at the end: with size 100, at 100 and n 0 fit, but at 101
        // does not fit even with n 0.
        bool fits;
    } cases[] = {
        {100, 0, 100, true},
        {100, 100, 0, true},
        {100, 99, 1, true},
        {100, 100, 1, false},
        {100, 101, 0, false},
        {100, 0, 101, false},
        {100, max - 1, 4, false},  // at + n wraps to 2
        {100, 4, max - 1, false},  // n + at wraps to 2
        {100, max, 1, false},
        {100, 1, max, false},
        {max, max - 1, 1, true},
        {max, max, 0, true},
        {max, max, 1, false},
        {max, 0, max, true},
        {max - 1, max - 1, 1, false},
        {0, 0, 0, true},
        {0, 0, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RangeFits<Size>(c.size, c.at, c.n), c.fits)
            << sizeof(Size) * 8 << "-bit size " << c.size << " at " << c.at << " n " << c.n;
}

// Both fixed widths run in either build, so a 64-bit test run also covers the wrap that size_t
// shows only on 32 bits.
TEST(Zip, RangeFitsCannotWrapAtAnyWidth) {
    CheckRangeFitsAtTheTopOfTheType<uint32_t>();  // the shipped 32-bit build's size_t
    CheckRangeFitsAtTheTopOfTheType<uint64_t>();
    CheckRangeFitsAtTheTopOfTheType<size_t>();
}

// Offsets and sizes near the top of the 32-bit range, as a damaged or hostile
// archive gives them; each must be refused, not read.
TEST(Zip, RefusesOffsetsAndSizesNearFourGiB) {
    const std::string good = BuildZip({{"a.txt", "hello hello hello", true}});
    const size_t end = good.size() - 22;
    const size_t central = Get32(good, end + 16);
    // Starts from a fresh copy of the good archive each time, so every case has just one bad
    // write.
    auto patched = [&](size_t at, uint32_t v) {
        std::string z = good;
        Set32(z, at, v);
        return z;
    };
    const struct {
        const char* what;
        // In the end record, byte 16 is the directory offset. In a central record, 20 is the
        // packed size and 42 the local header offset, while a 32-bit write at 28 sets both the
        // name length and the extra length to 65535.
        std::string zip;
    } cases[] = {
        {"central directory at 0xFFFFFFFE", patched(end + 16, 0xFFFFFFFE)},
        {"central directory at 0xFFFFFFD2", patched(end + 16, 0xFFFFFFD2)},  // + 46 wraps to 0
        {"central directory at the end", patched(end + 16, static_cast<uint32_t>(good.size()))},
        {"local header at 0xFFFFFFFE", patched(central + 42, 0xFFFFFFFE)},
        {"local header at 0xFFFFFFE2", patched(central + 42, 0xFFFFFFE2)},  // + 30 wraps to 0
        {"packed size 0xFFFFFFF0", patched(central + 20, 0xFFFFFFF0)},
        {"name, extra and comment past the end", patched(central + 28, 0xFFFFFFFF)},
    };
    // Shows that the unpatched archive is readable, so the refusals below are due to the patches.
    EXPECT_EQ(ReadZip(good).at(0).data, "hello hello hello");
    for (const auto& c : cases) EXPECT_TRUE(Mentions(ErrorOf(c.zip), u"安装包已损坏")) << c.what;
}

// 600 central entries all pointing at one 4 MiB Deflate stream, ~35 KB in
// all, made the reader hold every inflated copy at once (2 GB under the fuzzer).
TEST(Zip, RefusesEntriesSharingOneStoredStream) {
    const std::string bomb = SharedDataZip(std::string(4 << 20, '\0'), 600);
    // The 600 records take 27600 bytes plus 2290 for their names, and the zeros deflate to a few
    // KB, yet the entries together claim 2400 MiB.
    EXPECT_LT(bomb.size(), 40000u);
    EXPECT_TRUE(Mentions(ErrorOf(bomb), u"解压后过大"));
    // Below the size cap the shared bytes alone refuse it.
    EXPECT_TRUE(Mentions(ErrorOf(SharedDataZip("tiny", 2)), u"条目重叠"));
    // With a single record nothing is shared, which shows that the second reference caused the
    // refusal and not the way the archive was put together.
    EXPECT_EQ(ReadZip(SharedDataZip("tiny", 1)).at(0).data, "tiny");
}

TEST(Zip, CapsTheTotalUnpackedSize) {
    const std::string zip = BuildZip({{"a", std::string(600, 'a')}, {"b", "0123456789", false}});
    // The cap applies to the sum over all entries and is inclusive: 600 + 10 = 610 passes and 609
    // does not.
    EXPECT_EQ(ReadZip(zip, 610).size(), 2u);
    EXPECT_TRUE(Mentions(ErrorOf(zip, 609), u"解压后过大"));
    // A cap of 0 means no bytes at all, not "no limit"; an archive with just an empty entry still
    // passes it.
    EXPECT_TRUE(Mentions(ErrorOf(zip, 0), u"解压后过大"));
    EXPECT_EQ(ReadZip(BuildZip({{"empty", ""}}), 0).size(), 1u);
}

TEST(Zip, SafeEntryPathTurnsSlashesAndRefusesEscapes) {
    EXPECT_EQ(SafeEntryPath(u"32/1.cpg"), u"32\\1.cpg");
    EXPECT_EQ(SafeEntryPath(u"a/b.c/..d"), u"a\\b.c\\..d");
    EXPECT_EQ(SafeEntryPath(u"folder/"), u"folder\\");
    // Windows drops trailing dots and spaces from a name, so parts such as ".. " and "..." are
    // refused along with "..". A colon can name a drive or an alternate stream, hence "C:x" and
    // "file.txt:stream". By contrast "..d" above is an ordinary name.
    const std::u16string_view refused[] = {
        u"../evil.dll",
        u"a/../../b",
        u"..",
        u"a\\..\\..\\b",
        u"/abs",
        u"\\abs",
        u"C:/Windows/x.dll",
        u"C:x",
        u"file.txt:stream",
        u"a/ .. /b",
        u"a/.../b",
        u"a/./b",
        u"a//b",
        u"",
        u"//server/share/x",
    };
    for (std::u16string_view name : refused) EXPECT_THROW(SafeEntryPath(name), Error) << Utf16ToGbk(name);
}

TEST(Zip, ExtractsBelowTheTargetReplacingFiles) {
    FakeFileSystem files;
    files.AddFile(u"C:\\W\\install\\32\\1.cpg", "old");
    // Not in the archive, so it must survive: extraction merges into the target folder and does
    // not empty it first.
    files.AddFile(u"C:\\W\\install\\keep.txt", "mine");
    ExtractZip(BuildZip({{"32/1.cpg", "new"}, {"64/sub/2.cpg", "deep"}, {"dir/", ""}, {"install.ini", "[a]"}}),
               u"C:\\W\\",
               u"C:\\W\\install\\",
               files);
    EXPECT_EQ(files.Data(u"C:\\W\\install\\32\\1.cpg"), "new");
    EXPECT_EQ(files.Data(u"C:\\W\\install\\64\\sub\\2.cpg"), "deep");
    EXPECT_TRUE(files.IsFolder(u"C:\\W\\install\\dir"));
    EXPECT_EQ(files.Data(u"C:\\W\\install\\install.ini"), "[a]");
    EXPECT_EQ(files.Data(u"C:\\W\\install\\keep.txt"), "mine");
}

// An escaping entry anywhere in the archive must stop extraction before the
// first byte is written, so earlier entries do not land either.
TEST(Zip, WritesNothingWhenAnyEntryEscapes) {
    FakeFileSystem files;
    files.AddFolder(u"C:\\W");
    EXPECT_THROW(
        ExtractZip(
            BuildZip({{"ok.txt", "1"}, {"../../Windows/evil.dll", "2"}}), u"C:\\W\\", u"C:\\W\\install\\", files),
        Error);
    EXPECT_FALSE(files.Exists(u"C:\\W\\install\\ok.txt"));
    EXPECT_FALSE(files.Exists(u"C:\\Windows\\evil.dll"));
}

// A junction planted inside the work folder must not carry files elsewhere.
TEST(Zip, RemovesLinksOnTheWayInsteadOfWritingThroughThem) {
    FakeFileSystem files;
    // Has the same name as the entry to be extracted, so a write through the folder link would
    // replace "system" with "payload".
    files.AddFile(u"C:\\Windows\\System32\\1.cpg", "system");
    files.AddFolder(u"C:\\W\\install");
    files.AddLink(u"C:\\W\\install\\32", u"C:\\Windows\\System32");
    files.AddFile(u"C:\\Windows\\target.ini", "system ini");
    // This link sits at the final file name, not at a folder on the way, so the extractor has to
    // check the last component too.
    files.AddLink(u"C:\\W\\install\\install.ini", u"C:\\Windows\\target.ini", false);
    ExtractZip(BuildZip({{"32/1.cpg", "payload"}, {"install.ini", "[a]"}}), u"C:\\W\\", u"C:\\W\\install\\", files);
    // Removing a link must take away only the link; what it points to keeps its content.
    EXPECT_EQ(files.Data(u"C:\\Windows\\System32\\1.cpg"), "system");
    EXPECT_EQ(files.Data(u"C:\\Windows\\target.ini"), "system ini");
    EXPECT_FALSE(files.IsReparsePoint(u"C:\\W\\install\\32"));
    EXPECT_EQ(files.Data(u"C:\\W\\install\\32\\1.cpg"), "payload");
    EXPECT_EQ(files.Data(u"C:\\W\\install\\install.ini"), "[a]");
}

}  // namespace
}  // namespace varn::installer
