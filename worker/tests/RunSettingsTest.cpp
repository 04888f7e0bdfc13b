// The run-time settings: where they are read, which one wins, what is
// refused, and what the jobs make of them.
#include <gtest/gtest.h>

#include "Settings.h"
#include "base/Error.h"
#include "base/Str.h"
#include "base/tests/FakeRegistry.h"
#include "worker/FrmOcr.h"
#include "worker/RunSettings.h"
#include "worker/tests/WorkerFakes.h"

namespace varn::worker {
namespace {

using testing::Reply;

constexpr RegRoot HKLM = RegRoot::LocalMachine;
constexpr RegRoot HKCU = RegRoot::CurrentUser;

// Both helpers write to the 64-bit view, the one LoadRunSettings reads; a value placed in the
// other view would be ignored.
void SetMachine(FakeRegistry& r, std::u16string_view name, std::u16string_view text) {
    r.SetString(HKLM, RegView::View64, kMachineSettingsKey, name, text);
}
void SetUser(FakeRegistry& r, std::u16string_view name, std::u16string_view text) {
    r.SetString(HKCU, RegView::View64, kUserSettingsKey, name, text);
}

// Turns the outcome into text: the message of the Error, or a marker that contains no registry
// path. A value accepted by mistake therefore fails the caller's text search and shows the marker.
// Exceptions of other types pass through and fail the test.
std::u16string RefusalOf(FakeRegistry& registry) {
    try {
        (void)LoadRunSettings(registry);
    } catch (const Error& e) {
        return e.Message();
    }
    return u"(accepted)";
}

TEST(RunSettings, NoValuesKeepTheBuildDefaults) {
    FakeRegistry registry;
    EXPECT_EQ(LoadRunSettings(registry), RunSettings{});
    // Keys that exist but hold no values must give the same result as keys that do not exist.
    registry.Add(HKLM, RegView::View64, kMachineSettingsKey);
    registry.Add(HKCU, RegView::View64, kUserSettingsKey);
    EXPECT_EQ(LoadRunSettings(registry), RunSettings{});
}

// Precedence is decided value by value, not key by key: a user key that sets the server and the
// wait still lets the machine's Baidu address through.
TEST(RunSettings, UserValueWinsEachValueOnItsOwn) {
    FakeRegistry registry;
    SetMachine(registry, kOcrServerValue, u"http://machine.lan:8080");
    SetMachine(registry, kBaiduTranslateValue, u"http://fanyi.machine.lan");
    registry.SetDword(HKLM, RegView::View64, kMachineSettingsKey, kHttpWaitValue, 120);
    SetUser(registry, kOcrServerValue, u"https://user.lan");
    registry.SetDword(HKCU, RegView::View64, kUserSettingsKey, kHttpWaitValue, 1);

    RunSettings expected;
    // The single OCR server value fills the sites of all three OCR services.
    expected.BaiduCloudSite = expected.SogouPicSite = expected.YoudaoDemoSite = u"https://user.lan";
    expected.BaiduTranslateSite = u"http://fanyi.machine.lan";
    // The wait is stored in seconds and feeds two fields with different units: the user's 1
    // becomes 1000 ms for the jobs and 1 s for the fetcher, and the machine's 120 leaves no trace.
    expected.HttpTimeoutMs = 1000;
    expected.FetchTimeoutSeconds = 1;
    EXPECT_EQ(LoadRunSettings(registry), expected);

    // A bracketed IPv6 host with a port is a valid address. Adding it changes the Google site
    // alone and leaves the values loaded before as they were.
    SetUser(registry, kGoogleTranslateValue, u"http://[::1]:9");
    expected.GoogleTranslateSite = u"http://[::1]:9";
    EXPECT_EQ(LoadRunSettings(registry), expected);
}

TEST(RunSettings, BothKeysAreReadInThe64BitView) {
    FakeRegistry registry;
    // A value under Wow6432Node is not the setting.
    registry.SetString(HKLM, RegView::View32, kMachineSettingsKey, kOcrServerValue, u"http://view32.lan");
    EXPECT_EQ(LoadRunSettings(registry), RunSettings{});
    // One open for the machine key and one for the user key. The count is checked first, since the
    // loop below would pass without checking anything if no key had been opened.
    ASSERT_EQ(registry.opened.size(), 2u);
    for (const auto& [root, path, view] : registry.opened) EXPECT_EQ(view, RegView::View64) << Utf16ToUtf8(path);
}

TEST(RunSettings, BadValueIsRefusedNamingWhereAndWhat) {
    // One bad value and the way the message must show it: text in quotation marks, a number
    // followed by its registry type, other types by a fixed description.
    struct Case {
        std::u16string_view name;
        RegValue value;
        std::u16string_view shown;
    };
    // An address is refused for a foreign scheme, a path, a user name with password, a port above
    // 65535, or being empty. A wait is refused at 0 and at 121, and also when a plausible number
    // is stored as text.
    const Case cases[] = {
        {kOcrServerValue, {RegType::String, u"ftp://ocr.lan", 0}, u"“ftp://ocr.lan”"},
        {kOcrServerValue, {RegType::String, u"http://ocr.lan/aidemo", 0}, u"“http://ocr.lan/aidemo”"},
        {kOcrServerValue, {RegType::String, u"", 0}, u"“”"},
        {kOcrServerValue, {RegType::Dword, {}, 8080}, u"8080（REG_DWORD）"},
        {kBaiduTranslateValue, {RegType::String, u"http://a:99999", 0}, u"“http://a:99999”"},
        {kGoogleTranslateValue, {RegType::String, u"http://u:p@a", 0}, u"“http://u:p@a”"},
        {kHttpWaitValue, {RegType::Dword, {}, 0}, u"0（REG_DWORD）"},
        {kHttpWaitValue, {RegType::Dword, {}, 121}, u"121（REG_DWORD）"},
        {kHttpWaitValue, {RegType::String, u"30", 0}, u"“30”"},
        {kHttpWaitValue, {RegType::Other, {}, 0}, u"（既非文本也非 REG_DWORD 的值）"},
    };
    for (const Case& c : cases) {
        // Each value is tried under both roots, so the message must name the key the value really
        // came from.
        for (const bool user : {false, true}) {
            FakeRegistry registry;
            const std::u16string key(user ? kUserSettingsKey : kMachineSettingsKey);
            // Filled in directly because SetString and SetDword cannot create a value of type
            // Other. The map is indexed by the upper-case name, while the message is still
            // expected to show the name as spelled in the constant.
            registry.Add(user ? HKCU : HKLM, RegView::View64, key).values[AsciiUpper(c.name)] = c.value;
            const std::u16string message = RefusalOf(registry);
            const std::u16string where =
                (user ? u"HKEY_CURRENT_USER\\" : u"HKEY_LOCAL_MACHINE\\") + key + u"\\" + std::u16string(c.name);
            EXPECT_NE(message.find(where + u" 的值为 " + std::u16string(c.shown)), std::u16string::npos)
                << Utf16ToUtf8(message);
        }
    }
}

// The machine's text would be refused if it were looked at; loading succeeds because the user's
// value replaces it before any check.
TEST(RunSettings, MachineValueHiddenByTheUsersIsNotUsedOrChecked) {
    FakeRegistry registry;
    SetMachine(registry, kOcrServerValue, u"not an address");
    SetUser(registry, kOcrServerValue, u"http://user.lan");
    EXPECT_EQ(LoadRunSettings(registry).SogouPicSite, u"http://user.lan");
}

class RunSettingsJobsTest : public testing::WorkerTest {};

TEST_F(RunSettingsJobsTest, OcrServerTakesAllThreeOcrModes) {
    platform_.registry.SetString(HKLM, RegView::View64, kMachineSettingsKey, kOcrServerValue, u"http://ocrd.lan:8080");
    // The server comes from the machine key and the wait from the user key, so each run has to
    // combine the two; 7 seconds appear as 7000 ms.
    platform_.registry.SetDword(HKCU, RegView::View64, kUserSettingsKey, kHttpWaitValue, 7);
    for (const std::u16string_view mode : {u"0", u"1", u"3"}) {
        SCOPED_TRACE(Utf16ToUtf8(mode));
        // Written again for each mode, because a finished job can delete the capture.
        WriteCapture("BM");
        // For mode "1" this body contains no http address, so the upload reply is taken as the
        // result and no second reply is needed.
        Script().Reply(Reply(200, "{}"));
        Run(std::u16string(mode));
        ASSERT_FALSE(Requests().empty());
        // The request list grows over the rounds, so the last entry belongs to this mode. The
        // slash after the port shows that the configured address was used whole, with the path
        // joined to it.
        EXPECT_TRUE(Requests().back().url.starts_with(u"http://ocrd.lan:8080/")) << Utf16ToUtf8(Requests().back().url);
        EXPECT_EQ(Requests().back().timeoutMs, 7000u);
    }
}

TEST_F(RunSettingsJobsTest, TranslationSitesAndWaitComeFromTheirValues) {
    platform_.registry.SetString(HKCU, RegView::View64, kUserSettingsKey, kBaiduTranslateValue, u"http://fanyi.lan");
    platform_.registry.SetString(HKCU, RegView::View64, kUserSettingsKey, kGoogleTranslateValue, u"https://g.lan:444");
    // One value must reach both the Baidu request and the Google fetch, which take their timeouts
    // from separate settings fields.
    platform_.registry.SetDword(HKLM, RegView::View64, kMachineSettingsKey, kHttpWaitValue, 5);
    // The Baidu answer is the input itself, so the Google fallback runs.
    Script().Reply(Reply(200, R"({"domain":"all","data":[{"dst":"ab"}]})", u"application/json"));
    Script().Reply(Reply(200, R"([["x","ab"]])", u"application/json"));
    Run(u"ab");
    ASSERT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Requests()[0].url, u"http://fanyi.lan/transapi");
    EXPECT_EQ(Requests()[0].timeoutMs, 5000u);
    EXPECT_TRUE(Requests()[1].url.starts_with(u"https://g.lan:444/translate_a/single?"))
        << Utf16ToUtf8(Requests()[1].url);
    EXPECT_EQ(Requests()[1].timeoutMs, 5000u);
    EXPECT_EQ(view_.clipboard, u"x\r\n");
}

// Settings are loaded as a whole before the dispatch picks a job, so a bad OCR address also stops
// a translation and a fetch, which would never use it.
TEST_F(RunSettingsJobsTest, BadValueStopsTheRunBeforeAnyRequest) {
    // Host and port without a scheme are not accepted as an address.
    platform_.registry.SetString(HKCU, RegView::View64, kUserSettingsKey, kOcrServerValue, u"ocrd.lan:8080");
    // An argument with the marker inside it selects the fetch job.
    const std::u16string fetch = u"http://x" + std::u16string(settings::FetchUrlMarker) + u"y/";
    for (const std::u16string& arg :
         {std::u16string(u"0"), std::u16string(u"1"), std::u16string(u"3"), std::u16string(u"你好"), fetch}) {
        SCOPED_TRACE(Utf16ToUtf8(arg));
        WriteCapture("BM");
        EXPECT_THROW(Run(arg), Error);
        EXPECT_TRUE(Requests().empty());
        // The Error leaves Run before anything has been touched: the capture and clipboard stay,
        // no quit is requested and no timer is started.
        EXPECT_TRUE(CaptureExists());
        EXPECT_EQ(view_.clipboard, u"previous");
        EXPECT_EQ(view_.quits, 0);
        EXPECT_FALSE(view_.timerEnabled);
    }
}

}  // namespace
}  // namespace varn::worker
