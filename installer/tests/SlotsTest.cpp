/*
 * Checks how host versions map to rows of the slot table, and how a slot's INI section becomes a
 * list of files to copy. The lookups by major version, by key and by record key give an optional
 * index into kSlotTable, empty when nothing matches. BuildCopyPlan then fills in the slot it is
 * given, joining sources to the work folder and destinations to the host's root.
 */
#include "installer/Slots.h"

#include <gtest/gtest.h>

#include "base/Gbk.h"
#include "installer/Ini.h"

namespace varn::installer {
namespace {

TEST(Slots, MapMajorsAndViewsToTheTable) {
    EXPECT_EQ(kSlotTable[*SlotForMajor(14, true)].slotKey, u"X4");
    EXPECT_EQ(kSlotTable[*SlotForMajor(15, false)].slotKey, u"X5");
    EXPECT_EQ(kSlotTable[*SlotForMajor(16, false)].slotKey, u"X6_32");
    EXPECT_EQ(kSlotTable[*SlotForMajor(18, true)].slotKey, u"X8_64");
    EXPECT_EQ(kSlotTable[*SlotForMajor(20, false)].slotKey, u"2018_32");
    // 13 and 21 lie just outside the table, and give an empty result instead of the nearest row.
    EXPECT_FALSE(SlotForMajor(13, true));
    EXPECT_FALSE(SlotForMajor(21, false));
}

// "Config" has six letters, so the backslash before it stays and relative paths can be appended
// directly. A text shorter than six characters comes back whole.
TEST(Slots, HostRootDropsTheLastSixCharacters) {
    EXPECT_EQ(HostRoot(u"C:\\Host\\Config"), u"C:\\Host\\");
    EXPECT_EQ(HostRoot(u"Config"), u"");
    EXPECT_EQ(HostRoot(u"Conf"), u"Conf");
}

TEST(Slots, RecordKeysNameTheirSlot) {
    EXPECT_EQ(RecordKey(u"X8_64", 1), u"X8_64");
    EXPECT_EQ(RecordKey(u"X8_64", 2), u"X8_64#2");
    EXPECT_EQ(RecordKey(u"2017_32", 12), u"2017_32#12");
    // The part before "#" names the slot, so the second record of X8_64 leads back to the same row
    // as the first, which has no number.
    EXPECT_EQ(SlotOfRecordKey(u"X8_64#2"), SlotByKey(u"X8_64"));
    EXPECT_EQ(SlotOfRecordKey(u"x4"), SlotByKey(u"X4"));
    EXPECT_FALSE(SlotOfRecordKey(u"X9"));
    EXPECT_FALSE(SlotOfRecordKey(u"#2"));
}

TEST(BuildCopyPlan, KeepsTheSectionOrderAndSkipsUnusableEntries) {
    const IniFile ini =
        IniFile::Parse(Utf16ToGbk(u"[X8_64]\r\n"
                                  u"文件2=64\\1.cpg;Draw\\Plugins64\\Pindle.cpg;ignored third part\r\n"
                                  u"文件1=64\\1.cpg;Draw\\Plugins64\\Copy.cpg\r\n"
                                  u"nosemicolon=64\\1.cpg\r\n"
                                  u"nodest=64\\1.cpg;\r\n"
                                  u"folder=unused;Draw\\Plugins64\\Extra\\\r\n"
                                  u"spaced= a.cpg ; b.cpg\r\n"));
    VersionSlot slot{true, u"C:\\Host\\Config", std::nullopt};
    BuildCopyPlan(slot, u"x8_64", ini, u"C:\\Temp\\cpginstall\\");
    ASSERT_TRUE(slot.plan);
    // Six entries give four copies: one without a semicolon or with nothing after it is dropped,
    // and a third part is ignored. Spaces around the semicolon stay, in "a.cpg " and " b.cpg",
    // because only the value as a whole is trimmed.
    const CopyPlan expected = {
        {u"C:\\Temp\\cpginstall\\install\\64\\1.cpg", u"C:\\Host\\Draw\\Plugins64\\Pindle.cpg"},
        {u"C:\\Temp\\cpginstall\\install\\64\\1.cpg", u"C:\\Host\\Draw\\Plugins64\\Copy.cpg"},
        {u"C:\\Temp\\cpginstall\\install\\unused", u"C:\\Host\\Draw\\Plugins64\\Extra\\"},
        {u"C:\\Temp\\cpginstall\\install\\a.cpg ", u"C:\\Host\\ b.cpg"},
    };
    // The loop indexes both lists by the expected size, so a shorter plan has to stop the test
    // here.
    ASSERT_EQ(slot.plan->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*slot.plan)[i].source, expected[i].source) << i;
        EXPECT_EQ((*slot.plan)[i].destination, expected[i].destination) << i;
    }
    EXPECT_TRUE(slot.available);
}

TEST(BuildCopyPlan, NoHostMeansNoOfferAndAMissingSectionAnEmptyPlan) {
    const IniFile ini;
    VersionSlot lost{true, u"", std::nullopt};
    BuildCopyPlan(lost, u"X4", ini, u"C:\\W\\");
    // An empty config path withdraws the offer and leaves the plan unset. That differs from the
    // plan below, which is set but has no entries.
    EXPECT_FALSE(lost.available);
    EXPECT_FALSE(lost.plan);
    VersionSlot empty{true, u"C:\\H\\Config", std::nullopt};
    BuildCopyPlan(empty, u"X4", ini, u"C:\\W\\");
    EXPECT_TRUE(empty.available);
    ASSERT_TRUE(empty.plan);
    EXPECT_TRUE(empty.plan->empty());
}

}  // namespace
}  // namespace varn::installer
