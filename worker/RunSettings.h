#pragma once
// Where the worker sends its requests and how long it waits for them. The
// build settings are the defaults; a studio overrides them in the registry,
// machine-wide (HKLM\SOFTWARE\Varn\Readlet, which Varnkit writes) or per user
// (HKCU\Software\Varn\Readlet), and the user's value wins.
#include <cstdint>
#include <string>
#include <string_view>

#include "Settings.h"
#include "base/Registry.h"

namespace varn::worker {

inline constexpr std::u16string_view kMachineSettingsKey = u"SOFTWARE\\Varn\\Readlet";
inline constexpr std::u16string_view kUserSettingsKey = u"Software\\Varn\\Readlet";
// The 64-bit view on every system, whatever the program's bitness: what an
// administrator writes with the system's own tools (and Varnkit writes) is
// what the worker reads, with no copy hidden under Wow6432Node.
inline constexpr RegView kSettingsView = RegView::View64;

// Sends all three OCR modes to one service (readlet-ocrd serves them on one
// port); the translation sites each have their own value.
inline constexpr std::u16string_view kOcrServerValue = u"OcrServer";
inline constexpr std::u16string_view kBaiduTranslateValue = u"BaiduTranslateSite";
inline constexpr std::u16string_view kGoogleTranslateValue = u"GoogleTranslateSite";
// REG_DWORD, seconds: every wait of one web exchange and of the page fetches.
inline constexpr std::u16string_view kHttpWaitValue = u"HttpWaitSeconds";
inline constexpr uint32_t kMinHttpWaitSeconds = 1;
inline constexpr uint32_t kMaxHttpWaitSeconds = 120;

struct RunSettings {
    std::u16string BaiduCloudSite = settings::BaiduCloudSite;  // the Baidu OCR job's site
    std::u16string SogouPicSite = settings::SogouPicSite;
    std::u16string YoudaoDemoSite = settings::YoudaoDemoSite;
    std::u16string BaiduTranslateSite = settings::BaiduTranslateSite;
    std::u16string GoogleTranslateSite = settings::GoogleTranslateSite;
    unsigned HttpTimeoutMs = settings::HttpTimeoutMs;          // 0: WinHTTP's own
    int FetchTimeoutSeconds = settings::FetchTimeoutSeconds;

    bool operator==(const RunSettings&) const = default;
};

// The build defaults with every value found in the registry applied. Throws
// varn::Error naming the value, where it was found and its text when a value
// is not a service address (base/ServiceAddress.h) or a wait from 1 to 120 s.
RunSettings LoadRunSettings(IRegistry& registry);

}  // namespace varn::worker
