#pragma once
// Where the worker sends its requests and how long it waits for them. The
// build settings are the defaults; a studio overrides them in the registry,
// machine-wide or per user (base/ReadletSettings.h), and the user's value
// wins.
#include <cstdint>
#include <string>
#include <string_view>

#include "Settings.h"
#include "base/ReadletSettings.h"
#include "base/Registry.h"

namespace varn::worker {

inline constexpr uint32_t kMinHttpWaitSeconds = 1;
inline constexpr uint32_t kMaxHttpWaitSeconds = 120;

struct RunSettings {
    std::u16string BaiduCloudSite = settings::BaiduCloudSite;  // the Baidu OCR job's site
    std::u16string SogouPicSite = settings::SogouPicSite;
    std::u16string YoudaoDemoSite = settings::YoudaoDemoSite;
    std::u16string BaiduTranslateSite = settings::BaiduTranslateSite;
    std::u16string GoogleTranslateSite = settings::GoogleTranslateSite;
    unsigned HttpTimeoutMs = settings::HttpTimeoutMs;  // 0: WinHTTP's own
    int FetchTimeoutSeconds = settings::FetchTimeoutSeconds;

    bool operator==(const RunSettings&) const = default;
};

// The build defaults with every value found in the registry applied. Throws
// varn::Error naming the value, where it was found and its text when a value
// is not a service address (base/ServiceAddress.h) or a wait from 1 to 120 s.
RunSettings LoadRunSettings(IRegistry& registry);

}  // namespace varn::worker
