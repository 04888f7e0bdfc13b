#pragma once
// The worker's session environment: settings folder, system proxy, session
// cookie and the notice box, plus the text cutting helpers. The globals are
// written once during start-up, on the worker's only thread, and only read
// afterwards.
#include <string>
#include <string_view>

#include "base/Registry.h"
#include "net/HttpClient.h"
#include "weblib/Notice.h"
#include "weblib/Shell.h"
#include "weblib/TextCut.h"

namespace varn::weblib {

// The user's roaming application-data folder + "\Varn\settings\".
extern std::u16string SettingsDir;
// The HTTP proxy as the system settings give it, e.g. "10.0.0.2:81".
extern std::u16string ProxyServer;
// "://" + ProxyServer, or empty while the system proxy is switched off.
extern std::u16string ProxyUrl;

inline constexpr std::u16string_view kInternetSettingsKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\";

// Reads ProxyEnable/ProxyServer of the current user's Internet settings into
// ProxyServer and ProxyUrl. Never fails: any registry trouble leaves both as
// they were.
void LoadSystemProxy(IRegistry& registry) noexcept;
void LoadSystemProxy() noexcept;  // the system registry

// Gives the client the system proxy as https://ProxyServer. Does nothing when
// ProxyUrl is empty, contains "127.0.0.1", or names no host (an enabled proxy
// with an empty server, which browsers ignore too). Throws ParseUrl's
// varn::Error on a proxy text it cannot split, leaving the client untouched.
void ApplySystemProxy(net::THTTPClient& client);

// SettingsDir := lookup(CSIDL_APPDATA) + "\Varn\settings\". A failed lookup
// gives exactly "\Varn\settings\". The folder is not created.
using FolderLookup = std::u16string (*)(int csidl);
void InitSettingsDir(FolderLookup lookup = GetSpecialFolderPath);

// "BAIDUID=" + upper-hex MD5 of the short date + ":FG=1", 45 units. Each
// unit of the date is hashed as one byte, units from 128 on as '?'.
std::u16string SessionCookieFor(std::u16string_view shortDate);
std::u16string MakeSessionCookie();  // for today's date

}  // namespace varn::weblib
