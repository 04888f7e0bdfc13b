#pragma once
// The worker's session environment: settings folder, system proxy, session
// cookie and the notice box, plus the text cutting helpers. The values live
// in the worker's session; these functions fill and read them.
#include <string>
#include <string_view>

#include "base/Registry.h"
#include "net/HttpClient.h"
#include "weblib/Notice.h"
#include "weblib/Shell.h"
#include "weblib/SystemProxy.h"
#include "weblib/TextCut.h"

namespace varn::weblib {

inline constexpr std::u16string_view kInternetSettingsKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\";

// Reads ProxyEnable/ProxyServer of the current user's Internet settings into
// proxy: switched off, or a per-protocol list without an HTTP entry, gives
// no proxy. Never fails: any registry trouble leaves proxy as it was.
void LoadSystemProxy(IRegistry& registry, SystemProxy& proxy) noexcept;
void LoadSystemProxy(SystemProxy& proxy) noexcept;  // the system registry

// Gives the client the proxy as https:// + its server. Does nothing when the
// proxy is not InUse or names no host. Throws ParseUrl's varn::Error on a
// proxy text it cannot split, leaving the client untouched.
void ApplySystemProxy(const SystemProxy& proxy, net::THTTPClient& client);

// settingsDir := lookup(CSIDL_APPDATA) + "\Varn\settings\". A failed
// lookup gives exactly "\Varn\settings\". The folder is not created.
using FolderLookup = std::u16string (*)(int csidl);
void InitSettingsDir(std::u16string& settingsDir, FolderLookup lookup = GetSpecialFolderPath);

// "BAIDUID=" + upper-hex MD5 of the short date + ":FG=1", 45 units. Each
// unit of the date is hashed as one byte, units from 128 on as '?'.
std::u16string SessionCookieFor(std::u16string_view shortDate);
std::u16string MakeSessionCookie();  // for today's date

}  // namespace varn::weblib
