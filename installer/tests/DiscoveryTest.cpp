/*
 * Checks which installation's ConfigDir lands in which version slot, using a registry held in
 * memory. A test describes its registry as Entry rows; Discover turns them into keys and values,
 * runs DiscoverHosts with a fresh FakeSystem and returns the slots. Tests that need the order of
 * opened keys, or a key that will not open, bring their own FakeRegistry as `keep` and inspect or
 * fill it themselves.
 */
#include "installer/Discovery.h"

#include <gtest/gtest.h>

#include "base/Gbk.h"
#include "base/tests/FakeRegistry.h"
#include "installer/tests/Fakes.h"

namespace varn::installer {
namespace {

using testing::Slot;

constexpr std::u16string_view kDraw = u"SOFTWARE\\Corel\\CorelDRAW";
constexpr std::u16string_view kDesigner = u"SOFTWARE\\Corel\\Corel DESIGNER";

struct Entry {
    RegView view;
    std::u16string_view product;
    std::u16string_view subkey;
    std::u16string_view configDir;  // empty: the subkey has no value
};

std::array<VersionSlot, kSlotCount> Discover(const std::vector<Entry>& entries, bool win64,
                                             FakeRegistry* keep = nullptr) {
    FakeRegistry local;
    FakeRegistry& reg = keep ? *keep : local;
    for (const Entry& e : entries) {
        const std::u16string path = std::u16string(e.product) + u"\\" + std::u16string(e.subkey);
        // A subkey without ConfigDir is still added as a key, so discovery meets it and has to
        // cope with the missing value.
        if (e.configDir.empty())
            reg.Add(RegRoot::LocalMachine, e.view, path);
        else
            reg.SetString(RegRoot::LocalMachine, e.view, path, u"ConfigDir", e.configDir);
    }
    testing::FakeSystem system;
    system.win64 = win64;
    std::array<VersionSlot, kSlotCount> slots{};
    DiscoverHosts(reg, system, slots);
    // The counter is Disable calls minus Revert calls, so a missing Revert leaves it above 0.
    // EXPECT is needed here, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(system.redirectionOff, 0) << "redirection switched back on";
    return slots;
}

// Leading zeros do not change the number: "020.1.2" gives 20, read as decimal. The dot is
// required, so "18" has no major, and a number too large for int gives nullopt, not a wrapped
// value.
TEST(MajorOfSubkey, TakesTheDigitsBeforeTheFirstDot) {
    struct Case {
        std::u16string_view name;
        std::optional<int> major;
    } cases[] = {
        {u"18.0", 18},
        {u"17.5", 17},
        {u"020.1.2", 20},
        {u"13.0", 13},
        {u"21.0", 21},
        {u"18", std::nullopt},
        {u".0", std::nullopt},
        {u"x18.0", std::nullopt},
        {u"1 8.0", std::nullopt},
        {u"-18.0", std::nullopt},
        {u"Languages", std::nullopt},
        {u"99999999999.0", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MajorOfSubkey(c.name), c.major) << Utf16ToGbk(c.name);
}

// No entries are added, so the keys recorded in `opened` are the product keys tried by the walk
// itself: two products in two views on 64-bit Windows, two in one view on 32-bit.
TEST(DiscoverHosts, WalksTheViewsInOrder) {
    FakeRegistry reg;
    Discover({}, true, &reg);
    // ASSERT ends the test here on a wrong count, before the loop indexes past the end.
    ASSERT_EQ(reg.opened.size(), 4u);
    const std::tuple<std::u16string_view, RegView> expected[] = {
        {kDraw, RegView::View64}, {kDesigner, RegView::View64}, {kDraw, RegView::View32}, {kDesigner, RegView::View32}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::get<1>(reg.opened[i]), std::u16string(std::get<0>(expected[i])));
        EXPECT_EQ(std::get<2>(reg.opened[i]), std::get<1>(expected[i]));
        EXPECT_EQ(std::get<0>(reg.opened[i]), RegRoot::LocalMachine);
    }
    // A second registry, because `opened` in the first already holds four records.
    FakeRegistry reg32;
    Discover({}, false, &reg32);
    ASSERT_EQ(reg32.opened.size(), 2u);
    EXPECT_EQ(std::get<2>(reg32.opened[0]), RegView::View32);
}

// Majors 14 to 20 stand for X4, X5, X6, X7, X8, 2017 and 2018. X4 and X5 have one slot for both
// views, so the walks compete for it: in the X4 case walk 2 stores C:\Des64\Config, and walk 3
// finds the slot filled and leaves it. In the last but one case 64-bit CorelDRAW 18.5 replaces
// 18.0, while 32-bit DESIGNER 18.5 does not.
TEST(DiscoverHosts, DecidesWhichInstallationWins) {
    using V = RegView;
    struct Case {
        const char* what;
        bool win64;
        std::vector<Entry> entries;
        // Slots not listed are not checked. An empty ConfigDir means that the slot must have
        // stayed unfilled.
        std::vector<std::pair<std::u16string_view, std::u16string_view>> expected;  // slot, ConfigDir
    } cases[] = {
        {"only a 32-bit X8 on 64-bit Windows",
         true,
         {{V::View32, kDraw, u"18.0", u"C:\\X8\\Config"}},
         {{u"X8_32", u"C:\\X8\\Config"}, {u"X8_64", u""}}},
        {"X7 in both views",
         true,
         {{V::View64, kDraw, u"17.0", u"C:\\X7-64\\Config"}, {V::View32, kDraw, u"17.0", u"C:\\X7-32\\Config"}},
         {{u"X7_64", u"C:\\X7-64\\Config"}, {u"X7_32", u"C:\\X7-32\\Config"}}},
        {"CorelDRAW before Corel DESIGNER for 64-bit 2017",
         true,
         {{V::View64, kDesigner, u"19.0", u"C:\\Des\\Config"}, {V::View64, kDraw, u"19.0", u"C:\\Draw\\Config"}},
         {{u"2017_64", u"C:\\Draw\\Config"}}},
        {"Corel DESIGNER 2018 alone fills",
         true,
         {{V::View64, kDesigner, u"20.0", u"C:\\Des\\Config"}},
         {{u"2018_64", u"C:\\Des\\Config"}}},
        {"X4: 64-bit DESIGNER (walk 2) before 32-bit CorelDRAW (walk 3)",
         true,
         {{V::View32, kDraw, u"14.0", u"C:\\Draw32\\Config"}, {V::View64, kDesigner, u"14.0", u"C:\\Des64\\Config"}},
         {{u"X4", u"C:\\Des64\\Config"}}},
        {"X5: 64-bit CorelDRAW overwrites",
         true,
         {{V::View64, kDesigner, u"15.0", u"C:\\Des64\\Config"},
          {V::View64, kDraw, u"15.0", u"C:\\Draw64\\Config"},
          {V::View32, kDraw, u"15.0", u"C:\\Draw32\\Config"}},
         {{u"X5", u"C:\\Draw64\\Config"}}},
        {"32-bit DESIGNER only fills what CorelDRAW left",
         true,
         {{V::View32, kDesigner, u"16.0", u"C:\\Des\\Config"},
          {V::View32, kDraw, u"16.0", u"C:\\Draw\\Config"},
          {V::View32, kDesigner, u"17.0", u"C:\\Des17\\Config"}},
         {{u"X6_32", u"C:\\Draw\\Config"}, {u"X7_32", u"C:\\Des17\\Config"}}},
        {"majors outside 14 to 20 and names without a version",
         true,
         {{V::View64, kDraw, u"13.0", u"C:\\Old\\Config"},
          {V::View64, kDraw, u"21.0", u"C:\\New\\Config"},
          {V::View64, kDraw, u"Languages", u""},
          {V::View64, kDraw, u"Setup", u"C:\\Odd\\Config"},
          {V::View64, kDraw, u"18", u"C:\\NoDot\\Config"}},
         {{u"X4", u""}, {u"2018_64", u""}, {u"X8_64", u""}}},
        {"an empty ConfigDir before a filled one of the same major",
         true,
         {{V::View32, kDraw, u"16.0", u""}, {V::View32, kDraw, u"16.5", u"C:\\X6\\Config"}},
         {{u"X6_32", u"C:\\X6\\Config"}}},
        {"overwrite keeps the later subkey, fill the earlier",
         true,
         {{V::View64, kDraw, u"18.0", u"C:\\A\\Config"},
          {V::View64, kDraw, u"18.5", u"C:\\B\\Config"},
          {V::View32, kDesigner, u"18.0", u"C:\\C\\Config"},
          {V::View32, kDesigner, u"18.5", u"C:\\D\\Config"}},
         {{u"X8_64", u"C:\\B\\Config"}, {u"X8_32", u"C:\\C\\Config"}}},
        {"32-bit Windows reads only the 32-bit view",
         false,
         {{V::View64, kDraw, u"18.0", u"C:\\X8-64\\Config"},
          {V::View32, kDraw, u"18.0", u"C:\\X8-32\\Config"},
          {V::View64, kDraw, u"14.0", u"C:\\X4-64\\Config"}},
         {{u"X8_64", u""}, {u"X8_32", u"C:\\X8-32\\Config"}, {u"X4", u""}}},
    };
    for (const Case& c : cases) {
        // Without `keep` each case gets its own registry, so no keys carry over from the case
        // before.
        const auto slots = Discover(c.entries, c.win64);
        for (const auto& [slot, configDir] : c.expected)
            EXPECT_EQ(slots[Slot(slot)].configDir, configDir) << c.what << " / " << Utf16ToGbk(slot);
    }
}

// Three majors in the same view and product, so that each outcome shows in a slot of its own.
TEST(DiscoverHosts, SkipsUnopenableSubkeysAndNonTextValues) {
    FakeRegistry reg;
    reg.SetString(
        RegRoot::LocalMachine, RegView::View64, std::u16string(kDraw) + u"\\18.0", u"ConfigDir", u"C:\\A\\Config");
    // The value was set first, so that X8_64 should stay empty because the key does not open, not
    // for want of a ConfigDir.
    reg.Add(RegRoot::LocalMachine, RegView::View64, std::u16string(kDraw) + u"\\18.0").openable = false;
    // A value of the right name but the wrong type must count as no path.
    reg.SetDword(RegRoot::LocalMachine, RegView::View64, std::u16string(kDraw) + u"\\17.0", u"ConfigDir", 5);
    reg.SetString(RegRoot::LocalMachine,
                  RegView::View64,
                  std::u16string(kDraw) + u"\\16.0",
                  u"ConfigDir",
                  u"%ProgramFiles%\\X6\\Config",
                  RegType::ExpandString);
    // The empty list makes Discover add nothing to what was set up above.
    const auto slots = Discover({}, true, &reg);
    EXPECT_EQ(slots[Slot(u"X8_64")].configDir, u"");
    EXPECT_EQ(slots[Slot(u"X7_64")].configDir, u"");
    EXPECT_EQ(slots[Slot(u"X6_64")].configDir, u"%ProgramFiles%\\X6\\Config") << "left unexpanded";
}

}  // namespace
}  // namespace varn::installer
