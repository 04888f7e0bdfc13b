/*
 * Checks the INI reader, its in-memory edits and the bytes it writes back, then the state file
 * that keeps install records in that format. Texts are mostly written in UTF-16, turned into GBK
 * bytes for Parse and read back by section and key. Edits change the IniFile object alone until
 * Serialize gives out the whole text. StateFile adds the disk: it lives in a settings folder, goes
 * through a .tmp file, and must keep the old records when a write fails.
 */
#include "installer/Ini.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Gbk.h"
#include "installer/StateFile.h"
#include "installer/tests/Fakes.h"

namespace varn::installer {
namespace testing {
const std::string& ShippedIni();
}
namespace {

using testing::ShippedIni;

// Parse takes raw GBK bytes, so the readable UTF-16 test text is encoded first, as it would stand
// in a file.
IniFile Gbk(std::u16string_view text) { return IniFile::Parse(Utf16ToGbk(text)); }

// Hex covers the full 32 bits and wraps into the sign, so $FFFFFFFF is -1, while decimal
// 2147483648 is one past the top and gives no value. The whole text must be a number: a trailing
// space, a bare prefix or the full-width digit １ gives nullopt rather than a partial result.
TEST(IniInteger, AcceptsDecimalAndBothHexForms) {
    struct Case {
        std::u16string_view text;
        std::optional<int32_t> value;
    } cases[] = {
        {u"1", 1},
        {u"0", 0},
        {u"2", 2},
        {u"-7", -7},
        {u"+3", 3},
        {u"$1F", 31},
        {u"0x1f", 31},
        {u"0X10", 16},
        {u"$FFFFFFFF", -1},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"2147483648", std::nullopt},
        {u"$100000000", std::nullopt},
        {u"", std::nullopt},
        {u"yes", std::nullopt},
        {u"1a", std::nullopt},
        {u"0x", std::nullopt},
        {u"$", std::nullopt},
        {u"1 ", std::nullopt},
        {u"x10", std::nullopt},
        {u"１", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << Utf16ToGbk(c.text);
}

TEST(IniFile, ReadsNamesWithoutCaseAndValuesTrimmed) {
    const IniFile ini = Gbk(u"[Sec]\r\n  Key1 =  a b \t\r\nkey2=\r\n#k3=comment\r\n[other]\r\nkey1=no\r\n");
    EXPECT_EQ(ini.ReadString(u"sEC", u"KEY1", u"-"), u"a b");
    // An empty value is still a value: the default stands in only for a key that is missing.
    EXPECT_EQ(ini.ReadString(u"sec", u"key2", u"-"), u"");
    EXPECT_EQ(ini.ReadString(u"sec", u"#k3", u"-"), u"-");
    EXPECT_EQ(ini.ReadString(u"missing", u"key1", u"-"), u"-");
    EXPECT_TRUE(ini.SectionExists(u"OTHER"));
    // Keys come back in the spelling of the file, without the # line, although lookups ignore
    // case.
    EXPECT_EQ(ini.Keys(u"sec"), (std::vector<std::u16string>{u"Key1", u"key2"}));
}

// Z=3 names the same key as z=1, so it is neither listed a second time nor read: z stays "1".
TEST(IniFile, ListsKeysInFileOrderAndTheFirstDuplicateWins) {
    const IniFile ini = Gbk(u"[s]\r\nz=1\r\na=2\r\nZ=3\r\nm=4");
    EXPECT_EQ(ini.Keys(u"s"), (std::vector<std::u16string>{u"z", u"a", u"m"}));
    EXPECT_EQ(ini.ReadString(u"s", u"z", u""), u"1");
    EXPECT_EQ(ini.ReadString(u"s", u"m", u""), u"4") << "last line without a line end";
}

// The cap counts characters, not bytes. 字 takes two bytes in GBK, so a cap of 2047 bytes would
// leave only 1023 of them.
TEST(IniFile, CapsValuesAt2047Characters) {
    const std::u16string longValue(3000, u'字');
    const IniFile ini = Gbk(u"[s]\r\nk=" + longValue + u"\r\n");
    EXPECT_EQ(ini.ReadString(u"s", u"k", u""), longValue.substr(0, 2047));
}

// GBK trail bytes cover "[", "]" and ASCII letters; names must be compared
// as characters, not as bytes.
TEST(IniFile, ComparesGbkNamesAsCharacters) {
    // "乗" is 81 5D in GBK (trail byte "]"), "乕" 81 41 and "乢" 81 61.
    const IniFile ini = Gbk(u"[乗]\r\n乕=upper\r\n乢=lower\r\n");
    // The header's bytes end in 5D 5D, the first belonging to 乗. A search for the first "]" byte
    // would cut the section name in half.
    EXPECT_EQ(ini.ReadString(u"乗", u"乕", u""), u"upper");
    // Folding case byte by byte would turn 81 61 into 81 41, and this lookup would stop at the
    // earlier key and return "upper".
    EXPECT_EQ(ini.ReadString(u"乗", u"乢", u""), u"lower");
}

// A rewritten key takes the caller's spelling, so k=1 becomes K=2 on the same line. A new key goes
// right after the section's last key, above the #note line, and the unended x=y gains a line end
// before the new section follows.
TEST(IniFile, RewritesInPlaceAppendsToItsSectionAndAddsSectionsAtTheEnd) {
    IniFile ini = Gbk(u"[a]\r\nk=1\r\n#note\r\n[b]\r\nx=y");
    ini.WriteString(u"A", u"K", u"2");
    ini.WriteString(u"a", u"new", u"路径");
    ini.WriteString(u"已安装", u"X4", u"C:\\Host\\Draw\\Plugins\\Pindle.cpg");
    EXPECT_EQ(
        GbkToUtf16(ini.Serialize()),
        u"[a]\r\nK=2\r\nnew=路径\r\n#note\r\n[b]\r\nx=y\r\n[已安装]\r\nX4=C:\\Host\\Draw\\Plugins\\Pindle.cpg\r\n");
}

TEST(IniFile, DeletesKeysAndErasesSectionsKeepingOtherLinesByteForByte) {
    const std::string garbage = "\xFF\xFE garbage \x81";
    IniFile ini = IniFile::Parse(garbage + "\n[s]\r\nk=1\r\nk=2\r\nj=3\r\n[t]\r\nm=4\r\n");
    // One call removes both k=1 and k=2. Were only the first taken, the second would surface as
    // the key's value.
    EXPECT_TRUE(ini.DeleteKey(u"s", u"K"));
    EXPECT_FALSE(ini.DeleteKey(u"s", u"k"));
    EXPECT_EQ(ini.Keys(u"s"), std::vector<std::u16string>{u"j"});
    EXPECT_TRUE(ini.EraseSection(u"S"));
    EXPECT_FALSE(ini.SectionExists(u"s"));
    // The garbage line is not valid GBK, so it survives only if untouched lines are kept as bytes
    // and never decoded and encoded again. Its bare \n still becomes \r\n.
    EXPECT_EQ(ini.Serialize(), garbage + "\r\n[t]\r\nm=4\r\n");
}

TEST(IniFile, RefusesTextsThatWouldNotComeBack) {
    IniFile ini;
    // Written as it is, this value would be read back as two keys, k=a and b=c.
    EXPECT_THROW(ini.WriteString(u"s", u"k", u"a\r\nb=c"), Error);
    EXPECT_THROW(ini.WriteString(u"s", u"k", u"한국어"), Error) << "Hangul has no GBK form";
    EXPECT_THROW(ini.WriteString(u"s", u"k", std::u16string(1, char16_t(0xD800))), Error);
    // The refusal must come before any change, or a failed write would leave an empty section
    // behind.
    EXPECT_FALSE(ini.SectionExists(u"s"));
}

TEST(IniFile, ReadsTheShippedInstallIni) {
    const std::string& bytes = ShippedIni();
    ASSERT_FALSE(bytes.empty());
    // The last check of this test adds "\r\n" to the expected bytes, which is right only while
    // this holds.
    EXPECT_NE(bytes.substr(bytes.size() - 2), "\r\n") << "the shipped file has no final line end";
    const IniFile ini = IniFile::Parse(bytes);
    EXPECT_EQ(ini.ReadString(u"配置", u"标题", u""), u"Varn插件安装");
    EXPECT_EQ(ini.Keys(u"支持").size(), 12u);
    EXPECT_EQ(ini.ReadString(u"支持", u"2018_64", u""), u"1");
    EXPECT_EQ(ini.ReadString(u"x8_64", u"文件1", u""), u"64\\1.cpg;Draw\\Plugins64\\Pindle.cpg");
    EXPECT_EQ(ini.ReadString(u"2018_64", u"文件1", u""), u"64\\1.cpg;Draw\\Plugins64\\Pindle.cpg");
    EXPECT_EQ(ini.Serialize(), bytes + "\r\n") << "a rewrite keeps every line";
}

TEST(StateFile, WritesThroughATemporaryFileAndKeepsTheOldOneOnFailure) {
    testing::FakeFileSystem files;
    testing::FakeSystem system;
    const SettingsFolder settings(files, system);
    StateFile state(settings, u"Pindle.ini");
    const std::u16string ini = settings.Path() + u"Pindle.ini";
    // No state file exists yet, and that counts as having no records, not as an error.
    EXPECT_FALSE(state.SectionHasKey(kInstalledSection));
    state.WriteString(kInstalledSection, u"X4", u"C:\\H\\a");
    EXPECT_EQ(files.Data(ini), Utf16ToGbk(u"[已安装]\r\nX4=C:\\H\\a\r\n"));
    EXPECT_FALSE(files.Exists(ini + u".tmp"));

    // A read-only state file makes the write fail. X4 must stay the only record, X5 must not
    // appear, and the .tmp file must be gone.
    files.At(ini)->readOnly = true;
    EXPECT_THROW(state.WriteString(kInstalledSection, u"X5", u"C:\\H\\b"), Error);
    EXPECT_EQ(state.Keys(kInstalledSection), std::vector<std::u16string>{u"X4"});
    EXPECT_FALSE(files.Exists(ini + u".tmp"));

    // A file that cannot be read is never replaced by one without its records.
    files.At(ini)->readOnly = false;
    files.At(ini)->locked = true;
    EXPECT_THROW(state.WriteString(kInstalledSection, u"X5", u"C:\\H\\b"), Error);
    files.At(ini)->locked = false;
    EXPECT_EQ(state.Keys(kInstalledSection), std::vector<std::u16string>{u"X4"});
}

}  // namespace
}  // namespace varn::installer
