/*
 * Starts from the build defaults and overlays the values found in the registry, each looked up
 * under the user's key first and the machine's second. A value that is absent leaves its default
 * in place; one that is present but unusable throws an error that names its path, its content and
 * what was expected. The settings are returned only after every value has passed, so a caller
 * never gets a half-applied set.
 */
#include "worker/RunSettings.h"

#include <memory>
#include <optional>

#include "base/Error.h"
#include "base/ServiceAddress.h"

namespace varn::worker {
namespace {

struct Found {
    RegValue value;
    std::u16string where;  // the value's full registry path, for the message
};

class SettingsKeys {
public:
    explicit SettingsKeys(IRegistry& registry)
        : user_(registry.OpenToRead(RegRoot::CurrentUser, kUserSettingsKey, kSettingsView)),
          machine_(registry.OpenToRead(RegRoot::LocalMachine, kMachineSettingsKey, kSettingsView)) {}

    // The user's value when there is one, else the machine's.
    std::optional<Found> Read(std::u16string_view name) const {
        // A key that did not open is null and counts as holding no values. The first value found
        // ends the search whatever its type, so an invalid user value is refused rather than
        // replaced by a valid machine one.
        if (user_) {
            if (auto v = user_->Read(name))
                return Found{*v,
                             u"HKEY_CURRENT_USER\\" + std::u16string(kUserSettingsKey) + u"\\" + std::u16string(name)};
        }
        if (machine_) {
            if (auto v = machine_->Read(name))
                return Found{
                    *v, u"HKEY_LOCAL_MACHINE\\" + std::u16string(kMachineSettingsKey) + u"\\" + std::u16string(name)};
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<IRegKey> user_;
    std::unique_ptr<IRegKey> machine_;
};

std::u16string Shown(const RegValue& v) {
    switch (v.type) {
    case RegType::String:
    case RegType::ExpandString:
        return u"\u201C" + v.text + u"\u201D";
    case RegType::Dword: {
        std::u16string digits;
        uint32_t n = v.number;
        // Digits come out lowest first and go in at the front: 120 gives 0, 20, 120. The test
        // comes last so that zero still prints as "0".
        do {
            digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
            n /= 10;
        } while (n != 0);
        return digits + u"（REG_DWORD）";
    }
    case RegType::Other:
        break;
    }
    return u"（既非文本也非 REG_DWORD 的值）";
}

[[noreturn]] void Refuse(const Found& found, std::u16string_view expected) {
    throw Error(u"Readlet 设置无效，未发出任何请求。\r\n" + found.where + u" 的值为 " + Shown(found.value) + u"\r\n" +
                std::u16string(expected));
}

constexpr std::u16string_view kAddressExpected =
    u"应为 http:// 或 https:// 加主机名及可选的端口，不带路径，例如 http://ocr.studio.lan:8080";
constexpr std::u16string_view kWaitExpected = u"应为 1 到 120 之间的秒数（REG_DWORD）";

// One value may set several sites, and none is written until the text has passed the check.
void ApplyAddress(const SettingsKeys& keys, std::u16string_view name, std::initializer_list<std::u16string*> targets) {
    const auto found = keys.Read(name);
    if (!found) return;
    const bool text = found->value.type == RegType::String || found->value.type == RegType::ExpandString;
    if (!text || !IsServiceAddress(found->value.text)) Refuse(*found, kAddressExpected);
    for (std::u16string* target : targets) *target = found->value.text;
}

}  // namespace

RunSettings LoadRunSettings(IRegistry& registry) {
    RunSettings s;
    const SettingsKeys keys(registry);
    ApplyAddress(keys, kOcrServerValue, {&s.BaiduCloudSite, &s.SogouPicSite, &s.YoudaoDemoSite});
    ApplyAddress(keys, kBaiduTranslateValue, {&s.BaiduTranslateSite});
    ApplyAddress(keys, kGoogleTranslateValue, {&s.GoogleTranslateSite});
    if (const auto wait = keys.Read(kHttpWaitValue)) {
        const RegValue& v = wait->value;
        // The type is tested first, as the number is only meaningful for a DWORD.
        if (v.type != RegType::Dword || v.number < kMinHttpWaitSeconds || v.number > kMaxHttpWaitSeconds)
            Refuse(*wait, kWaitExpected);
        // Both waits come from the same value in different units: 120 gives 120000 ms and 120 s.
        // The upper limit keeps the product far from overflow.
        s.HttpTimeoutMs = v.number * 1000;
        s.FetchTimeoutSeconds = static_cast<int>(v.number);
    }
    return s;
}

}  // namespace varn::worker
